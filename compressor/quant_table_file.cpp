#include "compressor/quant_table_file.h"

bool load_quant_table_file(j_compress_ptr, const char*, int, bool) { return true; }
