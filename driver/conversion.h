// The whole conversion, from the command line to the exit status.
#pragma once

#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "compressor/conversion_options.h"
#include "compressor/destination.h"
#include "toolkit/pnm_reader.h"

// Compresses the image reader has opened (its header read) as options ask,
// into sink, and returns the exit status. The caller owns compressor and
// error_manager and destroys the compressor afterwards, on every path: a
// fatal error (pm_error, or libjpeg's error exit) leaves it to the caller.
// With summary, and --verbose, *summary gets the line that says what was
// written (written_summary), for the caller to print once the output is final.
int convert_image(const ConversionOptions& options, PnmReader& reader, jpeg_compress_struct* compressor,
                  jpeg_error_mgr* error_manager, const OutputSink* sink, std::string* summary = nullptr);

// The program: interprets the command line, opens the input and the output,
// converts, and ends the process with the status.
[[noreturn]] void run_conversion(int count, char** vector);

// 2 when the compressor reported warnings, or other_warnings (a scan script
// that failed to load) is set; else 0.
int conversion_exit_status(const jpeg_error_mgr& error_manager, bool other_warnings = false);
