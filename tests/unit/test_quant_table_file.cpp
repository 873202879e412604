/*
 * Writes table text to a temporary file, loads it into a fresh compressor with
 * load_quant_table_file, and compares the slots afterwards with the expected tables. One group of
 * cases loads at scale 100 without the baseline limit, so the slots show the parsed numbers
 * themselves, and also checks the return value and what went to stderr. The other varies scale and
 * baseline and takes its expected values from libjpeg, by passing the same numbers straight to
 * jpeg_add_quant_table. A last test states a few scaled results as plain numbers, so that the two
 * sides can't merely agree with each other.
 */
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compressor/quant_table_file.h"
#include "support/case_names.h"
#include "support/temp_files.h"
#include "support/test_compressor.h"

namespace {

using case_names::PrintTo;

using Table = std::vector<unsigned>;

// 64 consecutive values from first: each entry tells where it came from.
Table counting_from(unsigned first)
{
    Table values;
    for (unsigned i = 0; i < DCTSIZE2; ++i)
        values.push_back(first + i);
    return values;
}

std::string join(const Table& values, const std::string& separator)
{
    std::string text;
    // The separator goes before each entry but the first, so the text ends in a digit: an "x"
    // appended to it touches the last number.
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? separator : "") + std::to_string(values[i]);
    return text;
}

// Eight numbers to a line, as a table is usually laid out.
std::string as_rows(const Table& values)
{
    std::string text;
    // The last row ends in a newline too, so tables can be appended to one another without 64 and
    // 65 running together as 6465.
    for (size_t i = 0; i < values.size(); ++i)
        text += std::to_string(values[i]) + (i % 8 == 7 ? "\n" : " ");
    return text;
}

struct SlotCompressor : TestCompressor {
    // Slot contents, or an empty table for a slot that holds none.
    Table slot(int k) const
    {
        const JQUANT_TBL* table = info.quant_tbl_ptrs[k];
        // A copy, not a view: the values taken before a load stay as they were when the load
        // overwrites the slot.
        return table ? Table(table->quantval, table->quantval + DCTSIZE2) : Table();
    }
};

// What libjpeg itself makes of a table at a scale, as the reference.
Table libjpeg_scaled(const Table& values, int scale, bool force_baseline)
{
    SlotCompressor reference;
    // libjpeg computes (value * scale + 50) / 100, raises results below 1 to 1 and cuts them at
    // 32767, or at 255 with force_baseline.
    jpeg_add_quant_table(&reference.info, 0, values.data(), scale, force_baseline ? TRUE : FALSE);
    return reference.slot(0);
}

struct LoadCase {
    const char* name;
    std::string text;
    const char* message;        // nullptr when the file loads
    // A failing case can list tables too: those completed before the fault stay installed.
    std::vector<Table> tables;  // what slots 0, 1, ... hold afterwards; later slots keep theirs
};

class QuantTableFile : public testing::TestWithParam<LoadCase> {};

// Scale 100 without baseline installs every value from 1 to 32767 as written.
TEST_P(QuantTableFile, InstallsTablesOrExplainsTheFault)
{
    const LoadCase& c = GetParam();
    TempFile file(c.text);
    SlotCompressor compressor;
    std::array<Table, NUM_QUANT_TBLS> before;
    // Taken before the load, so that slots the file does not reach are compared with what they
    // really held, empty or not.
    for (int k = 0; k < NUM_QUANT_TBLS; ++k)
        before[k] = compressor.slot(k);

    testing::internal::CaptureStderr();
    const bool loaded = load_quant_table_file(&compressor.info, file.path().c_str(), 100, false);
    const std::string messages = testing::internal::GetCapturedStderr();

    EXPECT_EQ(loaded, c.message == nullptr);
    EXPECT_EQ(messages, loader_message(c.message, file.path()));
    for (int k = 0; k < NUM_QUANT_TBLS; ++k) {
        SCOPED_TRACE("slot " + std::to_string(k));
        const size_t slot = static_cast<size_t>(k);
        // With one expected table, slot 0 must hold it and slots 1 to 3 must be unchanged; the 32
        // fives of OneAndAHalfTables may therefore show up nowhere.
        EXPECT_EQ(compressor.slot(k), slot < c.tables.size() ? c.tables[slot] : before[slot]);
    }
}

// The four tables run from 1 to 256 without sharing a value, so a table in the wrong slot or
// shifted by one entry can't pass for another.
const Table first = counting_from(1);
const Table second = counting_from(65);
const Table third = counting_from(129);
const Table fourth = counting_from(193);
// For "1#2\n3 " and 62 sevens: the comment ends the 1 and swallows the 2, so 3 is the second entry
// and the count comes to exactly 64.
const Table one_three_then_sevens = [] {
    Table values(64, 7);
    values[0] = 1;
    values[1] = 3;
    return values;
}();

// SignInsideTable has 64 entries, so the sign and not a short count is what fails.
// LargeValuesWithoutBaseline ends at 32704 + 63 = 32767, the largest value that is kept as
// written.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuantTableFile,
    testing::Values(
        LoadCase{"OneTableFillsSlotZeroOnly", join(first, " "), nullptr, {first}},
        LoadCase{"FourTablesInRows",
                 as_rows(first) + "\n" + as_rows(second) + as_rows(third) + as_rows(fourth),
                 nullptr,
                 {first, second, third, fourth}},
        LoadCase{"CommentsAroundAndInside",
                 "# luminance\n" + join(first, " # entry\n") + "\n# end\n",
                 nullptr,
                 {first}},
        LoadCase{"CommentEndsNumber",
                 "1#2\n3 " + join(Table(62, 7), " "),
                 nullptr,
                 {one_three_then_sevens}},
        LoadCase{"SingleCommas", join(first, ","), nullptr, {first}},
        LoadCase{"LetterBehindLastNumber", join(first, " ") + "x\n", nullptr, {first}},
        LoadCase{"LargeValuesWithoutBaseline",
                 join(counting_from(32704), " "),
                 nullptr,
                 {counting_from(32704)}},
        LoadCase{"Empty", "", nullptr, {}},
        LoadCase{"CommentsOnly", "# nothing\n\n   # at all", nullptr, {}},
        LoadCase{
            "FiveTables",
            as_rows(first) + as_rows(second) + as_rows(third) + as_rows(fourth) + as_rows(first),
            "Too many tables in file %s",
            {first, second, third, fourth}},
        LoadCase{"OneAndAHalfTables",
                 as_rows(first) + join(Table(32, 5), " "),
                 "Invalid table data in file %s",
                 {first}},
        LoadCase{"CommasBetweenBlanks", join(first, " , "), "Invalid table data in file %s", {}},
        LoadCase{"SignInsideTable",
                 "1 2 -3 " + join(Table(61, 4), " "),
                 "Invalid table data in file %s",
                 {}},
        LoadCase{
            "LetterOnItsOwnLine", as_rows(first) + "x\n", "Non-numeric data in file %s", {first}},
        LoadCase{
            "SignBeforeFirstNumber", "-" + join(first, " "), "Non-numeric data in file %s", {}}),
    case_names::by_name);

TEST(QuantTableFileOpen, MissingFileIsReportedAndChangesNothing)
{
    std::string path;
    {
        // The inner block ends the temporary file's life before the load; only the copied path
        // outlives it.
        TempFile gone("");
        path = gone.path();
    }
    SlotCompressor compressor;
    const Table before = compressor.slot(0);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_quant_table_file(&compressor.info, path.c_str(), 100, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              loader_message("Can't open table file %s", path));
    EXPECT_EQ(compressor.slot(0), before);
}

struct ScaleCase {
    const char* name;
    int scale;
    bool force_baseline;
};

class QuantTableScaling : public testing::TestWithParam<ScaleCase> {};

// The loader hands libjpeg the values with their bit patterns intact (a
// number that wrapped to a negative int included) and the scale and baseline
// flag it was given.
TEST_P(QuantTableScaling, MatchesLibjpegOnTheSameValues)
{
    const ScaleCase& c = GetParam();
    // After the five replacements the rest runs from 255 at index 5 to 313, so the baseline limit
    // leaves one of these entries alone and cuts the others.
    Table values = counting_from(250);
    values[0] = 0;
    values[1] = 1;
    values[2] = 65535;
    values[3] = 4294967295u;  // written as 4294967295, read back as -1
    values[4] = 2147483648u;  // written as 2147483648, read back as INT_MIN
    TempFile file(join(values, " "));
    SlotCompressor compressor;

    ASSERT_TRUE(
        load_quant_table_file(&compressor.info, file.path().c_str(), c.scale, c.force_baseline));
    EXPECT_EQ(compressor.slot(0), libjpeg_scaled(values, c.scale, c.force_baseline));
}

// Quality 75 gives scale 50, quality 1 gives 5000 and quality 100 gives 0. At 0 every entry is
// raised to 1; at 5000 with baseline, 0 becomes 1, 1 becomes 50 and the rest 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuantTableScaling,
    testing::Values(ScaleCase{"AsWritten", 100, false}, ScaleCase{"AsWrittenBaseline", 100, true},
                    ScaleCase{"Quality75", jpeg_quality_scaling(75), false},
                    ScaleCase{"Quality1Baseline", jpeg_quality_scaling(1), true},
                    ScaleCase{"Quality100", jpeg_quality_scaling(100), false}),
    case_names::by_name);

// Facts stated independently of libjpeg's code: quality 75 halves a table,
// and baseline limits entries to 255.
TEST(QuantTableScaling, QualityHalvesAndBaselineLimits)
{
    TempFile file(join(Table(64, 300), " "));
    struct {
        int scale;
        bool force_baseline;
        // From 300: (300 * 50 + 50) / 100 = 150 in whole numbers; at scale 100 it stays 300, or
        // 255 with baseline.
        unsigned expected;
    } const cases[] = {{jpeg_quality_scaling(75), false, 150}, {100, true, 255}, {100, false, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + (c.force_baseline ? " baseline" : ""));
        // A new compressor for each case, so that a table left by the previous one can't satisfy
        // the check.
        SlotCompressor compressor;
        ASSERT_TRUE(load_quant_table_file(&compressor.info, file.path().c_str(), c.scale,
                                          c.force_baseline));
        EXPECT_EQ(compressor.slot(0), Table(64, c.expected));
    }
}

}  // namespace
