/*
 * Turns a text file of whole numbers into quantization tables of 64 entries and puts them into a
 * compressor's slots. Reading fills a plain value and needs no compressor, so one reading can
 * serve several. A fault does not stop the run while reading: it travels with the tables read
 * before it, and is reported only after those have been installed.
 */
#include "compressor/quant_table_file.h"

#include <cstdio>
#include <string>

#include "compressor/guarded_calls.h"
#include "compressor/number_reader.h"
#include "toolkit/shown_name.h"

namespace {

// JPEG has four quantization-table slots; table k of the file fills slot k.
constexpr int MAX_TABLES = NUM_QUANT_TBLS;

// One number; false at anything else, and at a failed read (fault set).
bool next_table_number(NumberSource& source, const char* name, int* value, int* terminator,
                       ParameterFileFault* fault)
{
    // The read comes first, then the check for a read error, which runs even when no number was
    // found: a failed read must not pass for the end of the file.
    const bool found = next_file_number(source, value, terminator);
    return !stop_on_read_error(source, name, fault) && found;
}

// Reads every table of the file into file->tables, up to the first fault.
void read_tables(NumberSource& source, const char* name, QuantTableFile* file)
{
    ParameterFileFault& fault = file->fault;
    QuantTables& tables = file->tables;
    int value = 0;
    int terminator = EOF;
    // The loop condition reads a table's first number, so the file may end here, between tables;
    // ending inside a table is a fault.
    while (next_table_number(source, name, &value, &terminator, &fault)) {
        // Tested only once a further number has been read, so four full tables followed by the end
        // of the file are accepted.
        if (tables.count >= MAX_TABLES) {
            set_parameter_file_fault(&fault, FailureCode::qtables_too_many, name);
            return;
        }
        // Entries are not range-tested: libjpeg scales them and clamps the
        // result. A wrapped negative value keeps its bit pattern here.
        std::array<unsigned int, DCTSIZE2> table;
        table[0] = static_cast<unsigned int>(value);
        for (size_t i = 1; i < DCTSIZE2; ++i) {
            if (!next_table_number(source, name, &value, &terminator, &fault)) {
                set_parameter_file_fault(&fault, FailureCode::qtables_invalid_data, name);
                return;
            }
            table[i] = static_cast<unsigned int>(value);
        }
        // A table counts once all its entries are in: of 130 numbers, the first 128 give two
        // tables, and the last 2 are dropped with a fault.
        tables.values[static_cast<size_t>(tables.count++)] = table;
    }
    if (terminator != EOF)
        set_parameter_file_fault(&fault, FailureCode::parameter_non_numeric, name);
}

}  // namespace

QuantTableFile read_quant_table_file(const char* path)
{
    QuantTableFile file;
    const std::string shown = pm_shown_name(path);
    ParameterFile stream = open_parameter_file(path);
    if (!stream) {
        set_parameter_file_fault(&file.fault, FailureCode::qtables_cannot_open, shown.c_str());
        return file;
    }
    NumberSource source{stream.get()};
    read_tables(source, shown.c_str(), &file);
    return file;
}

void install_quant_tables(j_compress_ptr compressor, const QuantTables& tables,
                          const std::array<int, NUM_QUANT_TBLS>& scales, bool force_baseline)
{
    // Slots from tables.count up keep what they held. libjpeg rounds as it scales: an entry of 16
    // at 50 percent becomes (16 * 50 + 50) / 100 = 8.
    for (int slot = 0; slot < tables.count; ++slot) {
        const size_t k = static_cast<size_t>(slot);
        jpeg_guarded(compressor, [&] {
            jpeg_add_quant_table(compressor, slot, tables.values[k].data(), scales[k],
                                 force_baseline ? TRUE : FALSE);
        });
    }
}

bool use_quant_table_file(j_compress_ptr compressor, const QuantTableFile& file,
                          const std::array<int, NUM_QUANT_TBLS>& scales, bool force_baseline)
{
    install_quant_tables(compressor, file.tables, scales, force_baseline);
    report_parameter_file_fault(file.fault);
    return !file.fault.found();
}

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
    return use_quant_table_file(compressor, read_quant_table_file(path), scales, force_baseline);
}
