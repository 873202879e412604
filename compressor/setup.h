// Turning the options record into libjpeg compression parameters.
#pragma once

#include <cstdio>
#include <optional>

#include <jpeglib.h>

#include "compressor/conversion_options.h"
#include "compressor/destination.h"
#include "compressor/guarded_calls.h"
#include "compressor/memory_destination.h"
#include "compressor/quant_table_file.h"
#include "compressor/scan_script_file.h"

// The files --qtables and --scans name, each read once for the whole run
// before the first image, whatever they are (a pipe too): every conversion
// applies the same tables and script, or reports the same fault, at the
// point where it sets them. Shared by conversions on several threads, and
// only read by them.
struct ParameterFiles {
    std::optional<QuantTableFile> quant_tables;  // set when --qtables is given
    std::optional<ScanScriptFile> scan_script;   // set when --scans is given
};

// Reads the files the options name. Prints nothing: a fault is kept for
// the conversions to report.
ParameterFiles read_parameter_files(const ConversionOptions& options);

// Creates the compressor, applies every compression option in a fixed order
// (several libjpeg calls reset what earlier ones set), binds output as the
// destination and starts compression. errors becomes the compressor's error
// manager (use_conversion_errors): libjpeg's messages are
// printed through pm_message, its verdicts on an installed scan-script file
// carry the file's name, and a fatal error of libjpeg's ends the conversion
// as one of ours does (pm_error). The tables and script come from
// options.parameter_files, or, without it, from the files read here.
// Returns false when the scan-script file failed to load: the run
// goes on with the scans it would have had without one, but is not a success.
bool configure_compressor(j_compress_ptr compressor, ConversionErrors* errors,
                          const ConversionOptions& options, int width, int height, int format_code,
                          const OutputSink* output);

// The same, with the JPEG compressed into memory (--size tries qualities so).
bool configure_compressor(j_compress_ptr compressor, ConversionErrors* errors,
                          const ConversionOptions& options, int width, int height, int format_code,
                          MemoryOutput* output);

// One band of an image (pipeline/bands.h), compressed by a compressor of
// its own into the bytes the image's compressor would write there. Bands are
// used only where joining them can give those bytes (one sequential scan,
// standard tables, no trace of each row), and what sets a band's compressor
// apart from the image's is all here (compressor_role in setup.cpp): it is
// height rows high and compressed into memory; it writes no JFIF or Adobe
// marker, as only its frame header and data are used; it says nothing the
// image's compressor has said: no --scans file (the image has no script in
// use) or report of one, no progress (the join shows the image's), and
// libjpeg's trace of the headers only for band 0, whose headers stand for
// the image's. Its tables come from options.parameter_files, which must be
// the image's.
struct BandOfImage {
    unsigned index = 0;  // band k, from 0
};

// The compressor of a band, configured and started as configure_compressor
// does the image's, but for what BandOfImage states.
void configure_compressor(j_compress_ptr compressor, ConversionErrors* errors, const ConversionOptions& options,
                          int width, int height, int format_code, MemoryOutput* output, BandOfImage band);

// Input colour space and component count from the PNM format code.
void setup_jpeg_source_parameters(j_compress_ptr compressor, int format_code);

// Prints the compressor's current scan script.
void report_scan_script(j_compress_ptr compressor);
