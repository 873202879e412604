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

// Input colour space and component count from the PNM format code.
void setup_jpeg_source_parameters(j_compress_ptr compressor, int format_code);

// Prints the compressor's current scan script.
void report_scan_script(j_compress_ptr compressor);
