// --quality with a quality per quantization slot, through the built program:
// the tables read back from the JPEG against tables computed here, and lists
// of equal numbers against the run with the one number, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/pnm_builder.h"
#include "support/run_program.h"
#include "support/temp_files.h"
#include "support/test_compressor.h"

namespace slot_quality_e2e {

using case_names::PrintTo;

using Table = std::vector<int>;  // 64 entries, row by row

// libjpeg's standard table of slot 0 (luminance) or 1 (chrominance): what it
// installs at a linear scale of 100 percent is the table itself.
Table standard_table(int slot)
{
    TestCompressor compressor;
    jpeg_set_linear_quality(&compressor.info, 100, FALSE);
    const JQUANT_TBL* table = compressor.info.quant_tbl_ptrs[slot];
    return Table(table->quantval, table->quantval + DCTSIZE2);
}

// An entry as jpeg_add_quant_table scales it: rounded to the nearest, at
// least 1, at most 32767, or 255 for a baseline JPEG.
int scaled_entry(int entry, int scale, bool baseline)
{
    const long value = (static_cast<long>(entry) * scale + 50) / 100;
    return static_cast<int>(std::clamp(value, 1L, baseline ? 255L : 32767L));
}

// 64 entries from first in steps of step.
Table ramp(int first, int step)
{
    Table table;
    for (int i = 0; i < DCTSIZE2; ++i)
        table.push_back(first + i * step);
    return table;
}

std::string table_file_text(const std::vector<Table>& tables)
{
    std::string text;
    for (const Table& table : tables) {
        for (int entry : table)
            text += std::to_string(entry) + " ";
        text += "\n";
    }
    return text;
}

// The words of a case with "TABLES" standing for --qtables naming path, and
// the image last.
std::vector<std::string> command_line(const std::vector<std::string>& words, const std::string& tables_path,
                                      const std::string& image_path)
{
    std::vector<std::string> args;
    for (const std::string& word : words)
        args.push_back(word == "TABLES" ? "--qtables=" + tables_path : word);
    args.push_back(image_path);
    return args;
}

bool has_word(const std::vector<std::string>& words, const std::string& word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

// ---- Tables read back ----

struct SlotTablesCase {
    const char* name;
    std::vector<std::string> args;  // "TABLES": --qtables with file_tables
    bool colour;                    // a PPM, else a PGM
    std::vector<Table> file_tables;
    std::vector<int> qualities;  // by slot; -1: no --quality, tables as written
    std::vector<int> slots;      // the slots the JPEG carries, in stream order
};

class SlotTables : public testing::TestWithParam<SlotTablesCase> {};

// Slot k holds its base table (the file's table k, or libjpeg's standard one)
// scaled by slot k's own quality.
TEST_P(SlotTables, ReadBackAsComputed)
{
    const SlotTablesCase& c = GetParam();
    const TempFile tables(table_file_text(c.file_tables));
    const TempFile input(to_pnm(patterned_image(19, 11, c.colour ? 3 : 1, 255), c.colour ? '6' : '5'));
    const ProgramResult result = run_jfifenc(command_line(c.args, tables.path(), input.path()));
    ASSERT_EQ(result.exit_status, 0) << result.err;

    const bool baseline = has_word(c.args, "--baseline");
    std::vector<int> slots;
    for (const QuantTable& written : quant_tables(result.out)) {
        SCOPED_TRACE("slot " + std::to_string(written.slot));
        slots.push_back(written.slot);
        const size_t slot = static_cast<size_t>(written.slot);
        ASSERT_LT(slot, c.qualities.size());
        const Table base = slot < c.file_tables.size() ? c.file_tables[slot] : standard_table(written.slot);
        const int scale = c.qualities[slot] == -1 ? 100 : jpeg_quality_scaling(c.qualities[slot]);
        Table expected;
        for (int entry : base)
            expected.push_back(scaled_entry(entry, scale, baseline));
        EXPECT_EQ(natural_order(written.values_zigzag), expected);
        const bool wide = std::any_of(expected.begin(), expected.end(), [](int v) { return v > 255; });
        EXPECT_EQ(written.precision, wide ? 1 : 0);
    }
    EXPECT_EQ(slots, c.slots);
    EXPECT_EQ(decode_jpeg(result.out).width, 19);
}

const SlotTablesCase slot_tables_cases[] = {
    {"OneNumber", {"--quality=40"}, true, {}, {40, 40}, {0, 1}},
    {"TwoNumbers", {"--quality=90,50"}, true, {}, {90, 50}, {0, 1}},
    {"ChrominanceFinerThanLuminance", {"-q", "30,95,5"}, true, {}, {30, 95, 5, 5}, {0, 1}},
    {"LuminanceSixteenBit", {"--quality=5,90"}, true, {}, {5, 90}, {0, 1}},
    {"BaselineClampsEachSlot", {"--quality=3,8", "--baseline"}, true, {}, {3, 8}, {0, 1}},
    {"ZeroAndAboveHundred", {"--quality=0,150"}, true, {}, {0, 150}, {0, 1}},
    {"GreyKeepsSlotZero", {"--quality=30,90"}, false, {}, {30}, {0}},
    {"GreyscaleFromColour", {"--grayscale", "-q", "60,10"}, true, {}, {60}, {0}},
    {"TablesWithoutQuality", {"TABLES"}, true, {ramp(2, 3), ramp(90, 1)}, {-1, -1}, {0, 1}},
    {"TablesScaledPerSlot", {"TABLES", "--quality=50,75"}, true, {ramp(2, 3), ramp(90, 1)}, {50, 75}, {0, 1}},
    {"TablesThirdSlot",
     {"TABLES", "--qslots=0,1,2", "--quality=50,75,25"},
     true,
     {ramp(2, 3), ramp(90, 1), ramp(7, 2)},
     {50, 75, 25},
     {0, 1, 2}},
    {"TablesOneGivenChrominanceStandard", {"TABLES", "--quality=80,20"}, true, {ramp(2, 3)}, {80, 20}, {0, 1}},
    {"TablesClamped", {"TABLES", "--quality=10,60"}, true, {ramp(100, 470), ramp(100, 470)}, {10, 60}, {0, 1}},
    {"TablesClampedBaseline",
     {"TABLES", "--quality=10,60", "--baseline"},
     true,
     {ramp(100, 470), ramp(100, 470)},
     {10, 60},
     {0, 1}},
};

INSTANTIATE_TEST_SUITE_P(Lists, SlotTables, testing::ValuesIn(slot_tables_cases), case_names::by_name);

// ---- Equal numbers ----

struct EqualQualitiesCase {
    const char* name;
    std::vector<std::string> one_number;  // "TABLES": --qtables with a file of two tables
    std::vector<std::string> list;
    bool colour;
};

class EqualQualities : public testing::TestWithParam<EqualQualitiesCase> {};

TEST_P(EqualQualities, GiveTheBytesOfTheOneNumber)
{
    const EqualQualitiesCase& c = GetParam();
    const TempFile tables(table_file_text({ramp(3, 5), ramp(40, 2)}));
    const TempFile input(to_pnm(patterned_image(21, 13, c.colour ? 3 : 1, 255), c.colour ? '6' : '5'));
    const ProgramResult one = run_jfifenc(command_line(c.one_number, tables.path(), input.path()));
    const ProgramResult list = run_jfifenc(command_line(c.list, tables.path(), input.path()));
    ASSERT_EQ(one.exit_status, 0) << one.err;
    EXPECT_EQ(list.exit_status, 0) << list.err;
    EXPECT_EQ(list.err, one.err);
    EXPECT_EQ(list.out, one.out);
}

const EqualQualitiesCase equal_qualities_cases[] = {
    {"Default", {"--quality=75"}, {"--quality=75,75"}, true},
    {"FourEqual", {"-quality", "30"}, {"-q", "30,30,30,30"}, true},
    {"LowBaseline", {"--quality=5", "--baseline"}, {"--quality=5,5", "--baseline"}, true},
    {"LowestSixteenBit", {"--quality=1"}, {"--quality=1,1"}, true},
    {"Highest", {"--quality=100"}, {"--quality=100,100,100"}, true},
    {"AboveHundred", {"--quality=150"}, {"--quality=150,150"}, true},
    {"Zero", {"--quality=0"}, {"--quality=0,0"}, true},
    {"Grey", {"--quality=60"}, {"--quality=60,60"}, false},
    {"ProgressiveOptimized",
     {"--quality=85", "--progressive", "--optimize"},
     {"--progressive", "--quality=85,85", "--optimize"},
     true},
    {"TablesFile", {"TABLES", "--quality=40"}, {"TABLES", "--quality=40,40,40,40"}, true},
    {"TablesFileBaseline", {"TABLES", "--quality=2", "--baseline"}, {"TABLES", "--quality=2,2", "--baseline"}, true},
};

INSTANTIATE_TEST_SUITE_P(Lists, EqualQualities, testing::ValuesIn(equal_qualities_cases), case_names::by_name);

}  // namespace slot_quality_e2e
