// Custom quantization tables from a text file of up to four 64-value tables.
#pragma once

#include <array>
#include <cstdio>

#include <jpeglib.h>

// Installs table k of the file into slot k, scaled by scale percent. Prints
// the reason and returns false when the file cannot be opened or is
// malformed; a failed read ends the run, naming the file and the reason.
bool load_quant_table_file(j_compress_ptr compressor, const char* path, int scale,
                           bool force_baseline);

// The same with a scale per slot: table k scaled by scales[k] percent.
bool load_quant_table_file(j_compress_ptr compressor, const char* path,
                           const std::array<int, NUM_QUANT_TBLS>& scales, bool force_baseline);
