// The whole conversion, from the command line to the exit status.
#pragma once

#include <cstdio>

#include <jpeglib.h>

[[noreturn]] void run_conversion(int count, char** vector);

// 2 when the compressor reported warnings, else 0.
int conversion_exit_status(const jpeg_error_mgr& error_manager);
