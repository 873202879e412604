#include "compressor/component_strings.h"

bool apply_quant_table_selectors(j_compress_ptr, const char*) { return true; }
bool apply_sampling_factors(j_compress_ptr, const char*) { return true; }
