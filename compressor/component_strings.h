// Per-component settings given as comma-separated lists.
#pragma once

#include <cstdio>

#include <jpeglib.h>

// "0,1,1": quantization-table slot per component; the last slot given repeats.
bool apply_quant_table_selectors(j_compress_ptr compressor, const char* text);

// "2x2,1x1": sampling factors per component; components not listed get 1x1.
bool apply_sampling_factors(j_compress_ptr compressor, const char* text);
