#include "compressor/scan_script_file.h"

bool load_scan_script_file(j_compress_ptr, const char*) { return true; }
