/*
 * Computes the 8-bit samples a test expects from a rounding formula, and collects the ones the PNM
 * reader really delivers, so that the two can be compared. The expected side builds one table per
 * maxval and looks each value up in it. The reading side opens the reader on a stream, takes the
 * rows in order and joins them without padding.
 */
#include "support/sample_rows.h"

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "support/temp_files.h"
#include "toolkit/messages.h"
#include "toolkit/pnm_reader.h"

std::vector<unsigned char> model_rescale_table(unsigned maxval)
{
    std::vector<unsigned char> table(maxval + 1);
    // Adding maxval / 2 before the truncating division rounds to nearest: with maxval 7, v = 2
    // gives (510 + 3) / 7 = 73, where plain division gives 72. maxval must be at least 1.
    for (unsigned v = 0; v <= maxval; ++v)
        table[v] = static_cast<unsigned char>((v * 255u + maxval / 2) / maxval);
    return table;
}

std::vector<unsigned char> model_samples(const std::vector<unsigned>& values, unsigned maxval)
{
    const std::vector<unsigned char> table = model_rescale_table(maxval);
    std::vector<unsigned char> samples;
    samples.reserve(values.size());
    // at() throws for a value above maxval instead of reading past the table.
    for (unsigned v : values)
        samples.push_back(table.at(v));
    return samples;
}

std::vector<unsigned char> read_sample_rows(FILE* stream)
{
    constexpr unsigned char kSpare = 0xA5;
    constexpr size_t kSpareBytes = 7;
    PnmReader reader;
    if (const std::optional<PnmFault> fault = pnm_reader_open(reader, stream))
        pm_input_error("%s", fault->message.c_str());
    const PnmHeader header = reader.header;
    const size_t row_size = header.row_samples;
    std::vector<unsigned char> out(row_size + kSpareBytes), samples;
    for (int y = 0; y < header.height; ++y) {
        // Refilled before each row, so that a failure names the row that overran.
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(row_size), out.end(), kSpare);
        PnmFault fault;
        const unsigned char* row = pnm_read_sample_row(reader, out.data(), &fault);
        if (!row)
            pm_input_error("%s", fault.message.c_str());
        // Samples come from the pointer the call returned, while the check below looks at out.
        samples.insert(samples.end(), row, row + row_size);
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(row_size), out.end(),
                                [](unsigned char b) { return b == kSpare; }))
            << "row " << y << " written past its end";
    }
    return samples;
}

std::vector<unsigned char> read_sample_rows(const std::string& bytes)
{
    FilePtr stream = memory_stream(bytes);
    return read_sample_rows(stream.get());
}
