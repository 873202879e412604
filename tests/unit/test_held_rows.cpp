// Rows read ahead of time and held in the PNM reader (pnm_hold_rows): the
// reads after it hand over the same rows, in order, and a fault met while
// holding comes back at its own row, as it would without the look ahead.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pnm_builder.h"
#include "support/temp_files.h"
#include "toolkit/pnm_reader.h"

namespace {

// Every row, read one at a time, or groups of three, after holding
// `hold` rows; the message of the fault that stopped it, if any.
struct ReadOut {
    std::vector<unsigned char> samples;
    std::string fault;
    // What pnm_hold_rows returned; stays 0 when nothing was to be held or the header was refused.
    int held = 0;
    int rows_handed = 0;
};

// Holds rows first, then reads until next_row reaches the height or a fault stops it. With hold at
// 0 the look ahead is skipped, which gives the plain reading the tests compare against.
ReadOut read_all(const std::string& bytes, int hold, bool in_groups)
{
    ReadOut out;
    // The reader is handed a bare pointer, so the stream is declared first and outlives it.
    FilePtr stream = memory_stream(bytes);
    PnmReader reader;
    if (const std::optional<PnmFault> fault = pnm_reader_open(reader, stream.get())) {
        out.fault = fault->message;
        return out;
    }
    if (hold > 0)
        out.held = pnm_hold_rows(reader, hold);
    const size_t row_size = reader.header.row_samples;
    std::vector<unsigned char> rows(row_size * 3);
    while (reader.next_row < reader.header.height) {
        if (in_groups) {
            const int first = reader.next_row;
            // The last group shrinks to the rows that remain: ten rows are read as 3, 3, 3 and 1.
            const int wanted = std::min(3, reader.header.height - first);
            const std::optional<PnmFault> fault = pnm_read_sample_rows(reader, rows.data(), wanted);
            // Copied before the fault is looked at, so that whole rows ahead of a bad one count:
            // if next_row stops at 5 in a group begun at row 3, two rows are kept.
            out.samples.insert(out.samples.end(), rows.begin(),
                               rows.begin() + static_cast<long>(row_size) * (reader.next_row - first));
            if (fault) {
                out.fault = fault->message;
                break;
            }
        } else {
            PnmFault fault;
            const unsigned char* row = pnm_read_sample_row(reader, rows.data(), &fault);
            if (!row) {
                out.fault = fault.message;
                break;
            }
            // Copied from the returned pointer, not from the buffer passed in; a null pointer has
            // already ended the loop as a fault.
            out.samples.insert(out.samples.end(), row, row + row_size);
        }
    }
    out.rows_handed = reader.next_row;
    return out;
}

// The count held falls short of the count asked for when the image ends or a fault comes first.
struct HoldCase {
    const char* name;
    std::string bytes;
    int hold;
    int held;  // what pnm_hold_rows says
};

TEST(HeldRows, HandedOverAsIfReadThen)
{
    const std::string raw = to_pnm(patterned_image(7, 10, 3, 255), '6');
    const std::string sixteen = to_pnm(patterned_image(5, 9, 3, 1023), '6');
    const std::string plain = to_pnm(patterned_image(4, 8, 3, 255), '3');
    std::string above_maxval = to_pnm(patterned_image(4, 8, 1, 100), '5');
    // One byte a sample and 32 samples at the end of the file, so this is sample 4 * 5 + 2 = 22 of
    // them.
    above_maxval[above_maxval.size() - 4 * 8 + 4 * 5 + 2] = static_cast<char>(200);  // row 5, column 2
    // A row takes 7 * 3 = 21 bytes. Taking 4 * 21 + 5 = 89 off the 210 leaves 121: five rows of 21
    // and 16 bytes of row 5.
    const std::string cut = raw.substr(0, raw.size() - 7 * 3 * 4 - 5);  // rows 0 to 4 whole
    for (const HoldCase& c : {HoldCase{"raw", raw, 4, 4}, HoldCase{"raw-all", raw, 10, 10},
                              HoldCase{"raw-more-than-there-are", raw, 50, 10}, HoldCase{"16-bit", sixteen, 5, 5},
                              HoldCase{"plain", plain, 3, 3}, HoldCase{"above-maxval-in-a-held-row", above_maxval, 8, 5},
                              HoldCase{"above-maxval-after-them", above_maxval, 2, 2}, HoldCase{"cut", cut, 10, 5}}) {
        for (const bool in_groups : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (in_groups ? ", groups of rows" : ", row by row"));
            const ReadOut plain_read = read_all(c.bytes, 0, in_groups);
            const ReadOut held_read = read_all(c.bytes, c.hold, in_groups);
            EXPECT_EQ(held_read.held, c.held);
            EXPECT_TRUE(held_read.samples == plain_read.samples);
            EXPECT_EQ(held_read.fault, plain_read.fault);
            EXPECT_EQ(held_read.rows_handed, plain_read.rows_handed);
        }
    }
}

// The comparison above would pass if both readings were wrong in the same way; here the count, the
// row and the message are fixed outright.
TEST(HeldRows, TheFaultNamesItsRow)
{
    std::string bytes = to_pnm(patterned_image(4, 8, 1, 100), '5');
    bytes[bytes.size() - 4 * 8 + 4 * 5 + 2] = static_cast<char>(200);
    const ReadOut out = read_all(bytes, 8, false);
    EXPECT_EQ(out.held, 5);
    EXPECT_EQ(out.rows_handed, 5);
    EXPECT_EQ(out.fault, "sample value 200 at row 5, column 2 exceeds maxval 100");
}

TEST(HeldRows, HeldOnlyOnce)
{
    FilePtr stream = memory_stream(to_pnm(patterned_image(3, 6, 3, 255), '6'));
    PnmReader reader;
    ASSERT_FALSE(pnm_reader_open(reader, stream.get()));
    EXPECT_EQ(pnm_hold_rows(reader, 2), 2);
    // Four of the six rows are still unread, so the 0 does not come from the end of the image.
    // next_row stays at 0 because holding hands nothing over.
    EXPECT_EQ(pnm_hold_rows(reader, 2), 0);
    EXPECT_EQ(reader.next_row, 0);
}

}  // namespace
