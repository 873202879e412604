// The whole conversion, from the command line to the exit status.
#pragma once

#include <cstdio>

#include <jpeglib.h>

[[noreturn]] void run_conversion(int count, char** vector);

// 2 when the compressor reported warnings, or other_warnings (a scan script
// that failed to load) is set; else 0.
int conversion_exit_status(const jpeg_error_mgr& error_manager, bool other_warnings = false);
