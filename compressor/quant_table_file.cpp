#include "compressor/quant_table_file.h"

#include <cstdio>

#include "compressor/number_reader.h"
#include "compressor/parameter_file.h"
#include "toolkit/messages.h"

namespace {

// JPEG has four quantization-table slots; table k of the file fills slot k.
constexpr int MAX_TABLES = NUM_QUANT_TBLS;

}  // namespace

bool load_quant_table_file(j_compress_ptr compressor, const char* path, int scale,
                           bool force_baseline)
{
    std::array<int, NUM_QUANT_TBLS> scales;
    scales.fill(scale);
    return load_quant_table_file(compressor, path, scales, force_baseline);
}

bool load_quant_table_file(j_compress_ptr compressor, const char* path,
                           const std::array<int, NUM_QUANT_TBLS>& scales, bool force_baseline)
{
    ParameterFile file = open_parameter_file(path);
    if (!file) {
        pm_message("Can't open table file %s", path);
        return false;
    }

    int table_count = 0;
    int value = 0;
    int terminator = EOF;
    while (next_file_number(file.get(), &value, &terminator)) {
        if (table_count >= MAX_TABLES) {
            pm_message("Too many tables in file %s", path);
            return false;
        }
        // Entries are not range-tested: libjpeg scales them and clamps the
        // result. A wrapped negative value keeps its bit pattern here.
        unsigned int table[DCTSIZE2];
        table[0] = static_cast<unsigned int>(value);
        for (int i = 1; i < DCTSIZE2; ++i) {
            if (!next_file_number(file.get(), &value, &terminator)) {
                pm_message("Invalid table data in file %s", path);
                return false;
            }
            table[i] = static_cast<unsigned int>(value);
        }
        jpeg_add_quant_table(compressor, table_count, table, scales[static_cast<size_t>(table_count)],
                             force_baseline ? TRUE : FALSE);
        ++table_count;
    }
    if (terminator != EOF) {
        pm_message("Non-numeric data in file %s", path);
        return false;
    }
    return true;
}
