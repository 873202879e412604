// Per-component settings given as comma-separated lists.
#pragma once

#include <cstdio>

#include <jpeglib.h>

// "0,1,1": quantization-table slot per component; the last slot given repeats.
bool apply_quant_table_selectors(j_compress_ptr compressor, const char* text);

// "2x2,1x1": sampling factors per component; components not listed get 1x1.
// "4:4:4", "4:2:2", "4:2:0", "4:4:0" or "4:1:1", the whole text, stands for the
// luminance pair of that scheme alone: "1x1", "2x1", "2x2", "1x2" or "4x1".
bool apply_sampling_factors(j_compress_ptr compressor, const char* text);
