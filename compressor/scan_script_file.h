// A progressive (or multi-scan sequential) scan script from a text file.
#pragma once

#include <cstdio>

#include <jpeglib.h>

// Installs the script as the compressor's scan_info only when the whole file
// is valid. Prints the reason and returns false otherwise, leaving the
// compressor's scan settings untouched. A failed read is no fault of the
// script: it ends the run, naming the file and the reason.
bool load_scan_script_file(j_compress_ptr compressor, const char* path);
