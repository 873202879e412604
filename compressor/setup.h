// Turning the options record into libjpeg compression parameters.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "compressor/conversion_options.h"
#include "compressor/destination.h"

// Creates the compressor, applies every compression option in a fixed order
// (several libjpeg calls reset what earlier ones set), binds output as the
// destination and starts compression. libjpeg's messages are printed through
// pm_message; once a scan-script file is installed, the compressor's
// client_data holds its name, which libjpeg's verdicts on the script carry.
// Returns false when the scan-script file failed to load: the run
// goes on with the scans it would have had without one, but is not a success.
bool configure_compressor(j_compress_ptr compressor, jpeg_error_mgr* error_manager,
                          const ConversionOptions& options, int width, int height, int format_code,
                          const OutputSink* output);

// Input colour space and component count from the PNM format code.
void setup_jpeg_source_parameters(j_compress_ptr compressor, int format_code);

// Prints the compressor's current scan script.
void report_scan_script(j_compress_ptr compressor);
