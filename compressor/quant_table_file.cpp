#include "compressor/quant_table_file.h"

#include <cstdio>
#include <string>

#include "compressor/guarded_calls.h"
#include "compressor/number_reader.h"
#include "compressor/parameter_file.h"
#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

namespace {

// JPEG has four quantization-table slots; table k of the file fills slot k.
constexpr int MAX_TABLES = NUM_QUANT_TBLS;

bool next_table_number(NumberSource& source, const char* path, int* value, int* terminator)
{
    const bool found = next_file_number(source, value, terminator);
    stop_on_read_error(source, path);
    return found;
}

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
    const std::string shown = pm_shown_name(path);
    const char* name = shown.c_str();  // for messages
    if (!file) {
        pm_message("Can't open table file %s", name);
        return false;
    }

    NumberSource source{file.get()};
    int table_count = 0;
    int value = 0;
    int terminator = EOF;
    while (next_table_number(source, name, &value, &terminator)) {
        if (table_count >= MAX_TABLES) {
            pm_message("Too many tables in file %s", name);
            return false;
        }
        // Entries are not range-tested: libjpeg scales them and clamps the
        // result. A wrapped negative value keeps its bit pattern here.
        unsigned int table[DCTSIZE2];
        table[0] = static_cast<unsigned int>(value);
        for (int i = 1; i < DCTSIZE2; ++i) {
            if (!next_table_number(source, name, &value, &terminator)) {
                pm_message("Invalid table data in file %s", name);
                return false;
            }
            table[i] = static_cast<unsigned int>(value);
        }
        jpeg_guarded(compressor, [&] {
            jpeg_add_quant_table(compressor, table_count, table, scales[static_cast<size_t>(table_count)],
                                 force_baseline ? TRUE : FALSE);
        });
        ++table_count;
    }
    if (terminator != EOF) {
        pm_message("Non-numeric data in file %s", name);
        return false;
    }
    return true;
}
