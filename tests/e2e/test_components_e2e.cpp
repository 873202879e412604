// --qslots and --sample through the built program, read back from the frame
// header: each component's sampling factors and quantization-table slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

// 17x9 colour ramp: odd in both directions, so no sampling factor divides it.
std::string colour_ramp()
{
    std::string ppm = "P6\n17 9\n255\n";
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) {
            // The factors keep every sample within a byte: the largest values are 16 * 15 = 240, 8
            // * 28 = 224 and (16 + 8) * 9 = 216.
            ppm += static_cast<char>(x * 15);
            ppm += static_cast<char>(y * 28);
            ppm += static_cast<char>((x + y) * 9);
        }
    return ppm;
}

std::string grey_ramp()
{
    std::string pgm = "P5\n17 9\n255\n";
    // One byte per pixel, counting from 0 to 152, so nothing wraps.
    for (int i = 0; i < 17 * 9; ++i)
        pgm += static_cast<char>(i);
    return pgm;
}

struct Expected {
    // Horizontal factor, vertical factor and quantization-table slot, in the order the rows below
    // give them.
    int h, v, tq;
};

// Compares just these three values, so a row need not state anything else about a component.
bool operator==(const FrameComponent& a, const Expected& b)
{
    return a.h == b.h && a.v == b.v && a.tq == b.tq;
}

struct LayoutCase {
    const char* name;
    bool colour;
    std::vector<std::string> args;
    // Its length is checked too, so a greyscale row with one entry also demands a single-component
    // frame.
    std::vector<Expected> components;  // in frame-header order
};

// The two lists are filled up differently when they are short. The last slot repeats, so "1,0"
// gives 1, 0, 0; missing sampling pairs become 1x1, so "2X2,2x2" gives 2x2, 2x2, 1x1. A grey image
// uses the first entry alone. In Scheme420 the option is given twice and the later one counts.
const LayoutCase layout_cases[] = {
    {"ColourDefaults", true, {}, {{2, 2, 0}, {1, 1, 1}, {1, 1, 1}}},
    {"LoneSlotForAll", true, {"--qslots=1"}, {{2, 2, 1}, {1, 1, 1}, {1, 1, 1}}},
    {"LastSlotRepeats", true, {"--qslots=1,0"}, {{2, 2, 1}, {1, 1, 0}, {1, 1, 0}}},
    {"EmptySlotsGiveZero", true, {"--qslots="}, {{2, 2, 0}, {1, 1, 0}, {1, 1, 0}}},
    {"LoneSamplePairThenOnes", true, {"--sample=1x2"}, {{1, 2, 0}, {1, 1, 1}, {1, 1, 1}}},
    {"Horizontal422", true, {"--sample=2x1,1x1,1x1"}, {{2, 1, 0}, {1, 1, 1}, {1, 1, 1}}},
    {"ChromaFullSize", true, {"--sample=1x1"}, {{1, 1, 0}, {1, 1, 1}, {1, 1, 1}}},
    {"BothLists", true, {"--sample=2X2,2x2", "--qslots=0,0,1"}, {{2, 2, 0}, {2, 2, 0}, {1, 1, 1}}},
    {"GreyscaleFromColour", true, {"--grayscale", "--qslots=1", "--sample=2x1"}, {{2, 1, 1}}},
    {"GreyInput", false, {"--qslots=1,0", "--sample=1x2"}, {{1, 2, 1}}},
    {"Scheme444", true, {"--sample=4:4:4"}, {{1, 1, 0}, {1, 1, 1}, {1, 1, 1}}},
    {"Scheme422", true, {"--sample=4:2:2"}, {{2, 1, 0}, {1, 1, 1}, {1, 1, 1}}},
    {"Scheme420", true, {"--sample=4:4:4", "--sample=4:2:0"}, {{2, 2, 0}, {1, 1, 1}, {1, 1, 1}}},
    {"Scheme440", true, {"--sample=4:4:0"}, {{1, 2, 0}, {1, 1, 1}, {1, 1, 1}}},
    {"Scheme411", true, {"--sample=4:1:1", "--qslots=0"}, {{4, 1, 0}, {1, 1, 0}, {1, 1, 0}}},
    {"SchemeOnGrey", false, {"--sample=4:2:2"}, {{2, 1, 0}}},
};

class ComponentLayout : public testing::TestWithParam<LayoutCase> {};

// Reads the settings back from the encoded stream instead of trusting the exit status, then
// decodes it to show that the layout is usable.
TEST_P(ComponentLayout, ReachesTheFrameHeader)
{
    const LayoutCase& c = GetParam();
    const ProgramResult r = run_jfifenc(c.args, c.colour ? colour_ramp() : grey_ramp());

    ASSERT_EQ(r.exit_status, 0) << r.err;
    const FrameHeader frame = frame_header(r.out);
    // Must stop the test on a difference, since the loop below indexes both lists.
    ASSERT_EQ(frame.components.size(), c.components.size());
    for (size_t i = 0; i < c.components.size(); ++i)
        EXPECT_TRUE(frame.components[i] == c.components[i])
            << "component " << i << ": " << frame.components[i].h << "x" << frame.components[i].v
            << " slot " << frame.components[i].tq;
    // Every slot a component names must have a table in the stream.
    const std::vector<QuantTable> tables = quant_tables(r.out);
    for (const FrameComponent& component : frame.components)
        EXPECT_TRUE(std::any_of(tables.begin(), tables.end(),
                                [&](const QuantTable& t) { return t.slot == component.tq; }))
            << "no table in slot " << component.tq;
    const DecodedImage decoded = decode_jpeg(r.out);
    // With 2x2 sampling the coded blocks cover 32x16 pixels, so the size must come back as 17x9
    // without that padding.
    EXPECT_EQ(decoded.width, 17);
    EXPECT_EQ(decoded.height, 9);
}

INSTANTIATE_TEST_SUITE_P(Lists, ComponentLayout, testing::ValuesIn(layout_cases),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             // GoogleTest builds the test's name from this, so each case name must
                             // be unique and made of letters, digits or underscores.
                             return info.param.name;
                         });

TEST(ComponentLayout, SlotsBeyondTheStandardTablesComeFromATableFile)
{
    // Four tables: the standard set fills only slots 0 and 1.
    std::string tables;
    // Table k is flat with the value k * 10 and goes to slot k - 1, so any one entry tells which
    // table a slot received: slot 3 must hold 40.
    for (int k = 1; k <= 4; ++k) {
        for (int i = 0; i < 64; ++i)
            tables += std::to_string(k * 10) + " ";
        tables += "\n";
    }
    const TempFile table_file(tables);

    const ProgramResult r =
        run_jfifenc({"--qtables=" + table_file.path(), "--qslots=3,2"}, colour_ramp());

    ASSERT_EQ(r.exit_status, 0) << r.err;
    const FrameHeader frame = frame_header(r.out);
    ASSERT_EQ(frame.components.size(), 3u);
    EXPECT_EQ(frame.components[0].tq, 3);
    EXPECT_EQ(frame.components[1].tq, 2);
    // Only two slots are given for three components, so the third repeats the last one.
    EXPECT_EQ(frame.components[2].tq, 2);
    // Also shows that the file's values arrive unscaled and in the right slots. One entry is
    // enough because each table is flat.
    for (const QuantTable& t : quant_tables(r.out))
        EXPECT_EQ(t.values_zigzag.at(0), (t.slot + 1) * 10) << "slot " << t.slot;
}

// The summary of a --sample text refused, which shows both forms taken.
std::string bad_sample_list(const std::string& text)
{
    // The refused text is quoted exactly as given, including a trailing blank.
    return "Bad sample-factors parameters string '" + text +
           "' (HxV pairs such as 2x2,1x1,1x1, or one of 4:4:4, 4:2:2, 4:2:0, 4:4:0, 4:1:1).";
}

struct RefusedCase {
    const char* name;
    std::string option;
    // The lines are expected in this order, and their number must match.
    std::vector<std::string> lines;  // standard error, each without the program-name prefix
};

// A well-formed number out of range gives two lines, the reason and then the summary: "5x1" names
// the factor 5 first. A text that does not parse, such as "2*2" or "1;2", gives the summary alone.
const RefusedCase refused_cases[] = {
    {"SlotFour", "--qslots=0,4",
     {"Invalid quantization table number: 4.  JPEG quantization tables are numbered 0..3",
      "Bad quantization-table-selectors parameter string '0,4'."}},
    {"NegativeSlot", "--qslots=-1",
     {"Invalid quantization table number: -1.  JPEG quantization tables are numbered 0..3",
      "Bad quantization-table-selectors parameter string '-1'."}},
    {"SlotSemicolon", "--qslots=1;2", {"Bad quantization-table-selectors parameter string '1;2'."}},
    {"SlotTrailingBlank", "--qslots=1, ",
     {"Bad quantization-table-selectors parameter string '1, '."}},
    {"FactorFive", "--sample=5x1",
     {"Invalid sampling factor: 5.  JPEG sampling factors must be 1..4", bad_sample_list("5x1")}},
    {"VerticalZero", "--sample=2x2,1x0",
     {"Invalid sampling factor: 0.  JPEG sampling factors must be 1..4", bad_sample_list("2x2,1x0")}},
    {"FactorStar", "--sample=2*2", {bad_sample_list("2*2")}},
    {"MissingSecondFactor", "--sample=2x", {bad_sample_list("2x")}},
    {"SchemeUnknown", "--sample=4:2:1", {bad_sample_list("4:2:1")}},
    {"SchemeTrailingBlank", "--sample=4:2:0 ", {bad_sample_list("4:2:0 ")}},
};

class RefusedList : public testing::TestWithParam<RefusedCase> {};

// The colour image fed here is valid, so the option is the only cause of failure.
TEST_P(RefusedList, EndsWithReasonAndSummary)
{
    const RefusedCase& c = GetParam();
    const ProgramResult r = run_jfifenc({c.option}, colour_ramp());

    EXPECT_EQ(r.exit_status, 1);
    std::vector<std::string> lines;
    size_t start = 0;
    // Each line ends at its newline, so "a\nb\n" gives two lines; text after the last newline
    // would not be collected.
    for (size_t end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.err.substr(start, end - start));
    ASSERT_EQ(lines.size(), c.lines.size()) << r.err;
    // Skips whatever program name stands in front but still requires the colon and blank before
    // the message.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].ends_with(": " + c.lines[i])) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(Lists, RefusedList, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return info.param.name;
                         });

}  // namespace
