// Custom quantization tables from a text file of up to four 64-value tables.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "compressor/parameter_file.h"

// The tables of a file as written, in natural order and before any scaling:
// table k fills slot k. Values keep the bit pattern of what was read (a
// number that wrapped reads as a large unsigned value); libjpeg scales and
// clamps them when they are installed.
struct QuantTables {
    int count = 0;  // 0..NUM_QUANT_TBLS
    std::array<std::array<unsigned int, DCTSIZE2>, NUM_QUANT_TBLS> values{};
};

// A --qtables file read once for the whole run: the tables it holds, up to
// the first fault when it has one (those tables are still installed before
// the fault is reported, as a reader reading as it installs would leave
// them), and the fault.
struct QuantTableFile {
    QuantTables tables;
    ParameterFileFault fault;  // "Can't open table file F", "Too many tables in file F", ...
};

// Reads the file path names; prints nothing. Names in the fault are shown
// as pm_shown_name shows them.
QuantTableFile read_quant_table_file(const char* path);

// Installs each of the tables into its slot, table k scaled by scales[k]
// percent.
void install_quant_tables(j_compress_ptr compressor, const QuantTables& tables,
                          const std::array<int, NUM_QUANT_TBLS>& scales, bool force_baseline);

// Installs what the file gave, then prints its fault and returns false when
// it has one; a failed read ends the run, naming the file and the reason.
bool use_quant_table_file(j_compress_ptr compressor, const QuantTableFile& file,
                          const std::array<int, NUM_QUANT_TBLS>& scales, bool force_baseline);

// Reads and uses the file at once: table k of the file into slot k, scaled
// by scale percent.
bool load_quant_table_file(j_compress_ptr compressor, const char* path, int scale,
                           bool force_baseline);

// The same with a scale per slot: table k scaled by scales[k] percent.
bool load_quant_table_file(j_compress_ptr compressor, const char* path,
                           const std::array<int, NUM_QUANT_TBLS>& scales, bool force_baseline);
