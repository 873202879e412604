// The --qslots and --sample list parsers, run on a compressor prepared as for
// an RGB image. Every case checks all ten components, the return value and
// what the parser printed on its own.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <string>

#include "compressor/component_strings.h"
#include "support/case_names.h"
#include "support/test_compressor.h"

namespace {

using case_names::PrintTo;

// No list can produce this value, so a component the parser skipped shows up.
constexpr int kUntouched = 99;

// Shared fixture for both list suites. Case can be any struct with text, accepted and message
// members, since parse_as_expected reads those three. The expected component values differ in type
// between the suites, so each test body compares them itself.
template <class Case>
class ListParserTest : public testing::TestWithParam<Case> {
protected:
    // Fills the fields with the marker after the fixture's members are built and before the test
    // body runs. A component that the parser skips then keeps 99 and fails the comparison, instead
    // of passing because a default happened to match.
    void SetUp() override
    {
        // Runs to MAX_COMPONENTS rather than to the number of components in the image, because the
        // parsers are expected to set entries that an RGB image does not use.
        for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
            compressor_.comp_info[ci].quant_tbl_no = kUntouched;
            compressor_.comp_info[ci].h_samp_factor = kUntouched;
            compressor_.comp_info[ci].v_samp_factor = kUntouched;
        }
    }

    // Runs parser on the case's text and checks whether it took the list and
    // what it printed (the case's message without the toolkit's prefix, or ""
    // for none). True when the components are left to check.
    bool parse_as_expected(bool (*parser)(j_compress_ptr, const char*))
    {
        // The explicit this-> is needed because GetParam comes from a base class that depends on
        // Case, where an unqualified name would not be looked up.
        const Case& c = this->GetParam();
        // Capturing spans just the parser call. GetCapturedStderr also ends the capture, so it has
        // to run before any return; googletest aborts if a second capture starts while one is
        // still open.
        testing::internal::CaptureStderr();
        const bool accepted = parser(&compressor_, c.text);
        const std::string printed = testing::internal::GetCapturedStderr();

        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and would
        // not compile in a function returning bool.
        EXPECT_EQ(accepted, c.accepted) << "'" << c.text << "'";
        // On a mismatch the failure is already recorded. Going on would compare components with
        // values that do not belong to this outcome, such as kNoSlots for a list that was wrongly
        // accepted.
        if (accepted != c.accepted)
            return false;
        const std::string expected = c.message;
        if (expected.empty()) {
            // An empty message demands complete silence, also for a rejected list: "1;2" has to
            // fail without printing anything.
            EXPECT_EQ(printed, "");
        } else {
            // Only the end of the output is compared, so the text before the ": " may be anything.
            // The case's message therefore holds neither that prefix nor the line end.
            EXPECT_TRUE(printed.ends_with(": " + expected + "\n")) << printed;
            // The suffix test alone would also pass if other lines came first; exactly one newline
            // rules that out.
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        }
        // Equal to c.accepted here. A list rejected as expected gives false, so whatever the
        // parser left in the components goes unchecked.
        return accepted;
    }

    // Must stay declared before compressor_: members are initialised in declaration order, and the
    // reference is bound to this object's info.
    TestCompressor test_compressor_;
    jpeg_compress_struct& compressor_ = test_compressor_.info;
};

// ---- --qslots ----

struct SlotCase {
    const char* name;
    const char* text;
    bool accepted;
    std::array<int, MAX_COMPONENTS> slots;  // checked only when accepted
    // Expected message, or "" when nothing may be printed.
    const char* message;
};

// Filler for rejected rows. Its zeros are not compared, because the test returns before reading
// slots.
constexpr std::array<int, MAX_COMPONENTS> kNoSlots{};

// The last slot given repeats: "3,0,2" sets components 0 to 2, and 2 then fills components 3 to 9.
// A number outside 0..3 is rejected with a message, a malformed list silently, and the layout of
// an item counts first, so "99999999999999999999;" prints nothing. The large numbers would look
// valid or different if cut to 32 bits: 4294967297 is 2^32 + 1 and would become slot 1. Blanks may
// precede a number but not follow it.
const SlotCase slot_cases[] = {
    {"LastSlotRepeats", "0,1,1", true, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}, ""},
    {"LoneSlotForAll", "1", true, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, ""},
    {"LastOfSeveralRepeats", "3,0,2", true, {3, 0, 2, 2, 2, 2, 2, 2, 2, 2}, ""},
    {"EmptyGivesSlotZero", "", true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
    {"TrailingComma", "2,", true, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, ""},
    {"BlankAfterComma", "1, 2", true, {1, 2, 2, 2, 2, 2, 2, 2, 2, 2}, ""},
    {"LeadingBlankAndSign", " +3", true, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, ""},
    {"AllTenGiven", "3,2,1,0,3,2,1,0,3,2", true, {3, 2, 1, 0, 3, 2, 1, 0, 3, 2}, ""},
    {"EleventhItemNeverRead", "0,1,2,3,0,1,2,3,0,1,x", true, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}, ""},
    {"EleventhOutOfRangeNeverRead", "0,1,2,3,0,1,2,3,0,1,7", true, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1},
     ""},
    {"SlotFour", "4", false, kNoSlots,
     "Invalid quantization table number: 4.  JPEG quantization tables are numbered 0..3"},
    {"NegativeSlot", "-1", false, kNoSlots,
     "Invalid quantization table number: -1.  JPEG quantization tables are numbered 0..3"},
    {"BadSlotAfterGoodOnes", "0,1,9", false, kNoSlots,
     "Invalid quantization table number: 9.  JPEG quantization tables are numbered 0..3"},
    {"Semicolon", "1;2", false, kNoSlots, ""},
    {"BlankBeforeComma", "1 ,2", false, kNoSlots, ""},
    {"TrailingCommaThenBlank", "1, ", false, kNoSlots, ""},
    {"EmptyItem", "1,,2", false, kNoSlots, ""},
    {"LeadingComma", ",1", false, kNoSlots, ""},
    {"NotANumber", "a", false, kNoSlots, ""},
    {"SuffixAfterNumber", "2x", false, kNoSlots, ""},
    // Numbers beyond int are out of range, named as typed, never wrapped.
    {"BeyondUnsignedNotSlotOne", "4294967297", false, kNoSlots,
     "Invalid quantization table number: 4294967297.  JPEG quantization tables are numbered 0..3"},
    {"BeyondLongNotMinusOne", "99999999999999999999", false, kNoSlots,
     "Invalid quantization table number: 99999999999999999999.  "
     "JPEG quantization tables are numbered 0..3"},
    {"NegativeBeyondLong", "-99999999999999999999", false, kNoSlots,
     "Invalid quantization table number: -99999999999999999999.  "
     "JPEG quantization tables are numbered 0..3"},
    {"BeyondIntAfterGoodSlot", "0,4294967296", false, kNoSlots,
     "Invalid quantization table number: 4294967296.  JPEG quantization tables are numbered 0..3"},
    {"SignAndZerosEchoedAsTyped", " +04", false, kNoSlots,
     "Invalid quantization table number: +04.  JPEG quantization tables are numbered 0..3"},
    {"LongZeroPaddedSlot", "00000000000000000000003", true, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, ""},
    {"BeyondIntBeforeBadSeparator", "99999999999999999999;", false, kNoSlots, ""},
    {"LoneSign", "+", false, kNoSlots, ""},
    {"SignThenBlank", "- 1", false, kNoSlots, ""},
};

using SlotListTest = ListParserTest<SlotCase>;

TEST_P(SlotListTest, SetsEveryComponentOrFails)
{
    const SlotCase& c = GetParam();
    // Leaves the test early both for an expected rejection, which passes, and for a mismatch,
    // which has already been recorded as a failure.
    if (!parse_as_expected(apply_quant_table_selectors))
        return;
    for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
        EXPECT_EQ(compressor_.comp_info[ci].quant_tbl_no, c.slots[ci]) << "component " << ci;
        // The marker must survive here: a slot list has no business changing the sampling factors.
        EXPECT_EQ(compressor_.comp_info[ci].h_samp_factor, kUntouched) << "component " << ci;
    }
}

// Test names start with Lists/SlotListTest, which a filter can use to run this table alone. The
// sample suite can reuse the prefix Lists because its fixture name differs.
INSTANTIATE_TEST_SUITE_P(Lists, SlotListTest, testing::ValuesIn(slot_cases), case_names::by_name);

// ---- --sample ----

struct Factors {
    // Horizontal first, in the order typed: "2x1" is {2, 1}.
    int h, v;
};

// The members text, accepted and message must keep the same names as in SlotCase, since
// ListParserTest reads them from either struct.
struct SampleCase {
    const char* name;
    const char* text;
    bool accepted;
    std::array<Factors, MAX_COMPONENTS> factors;  // checked only when accepted
    const char* message;
};

// Filler for rejected rows, not compared for the same reason as kNoSlots.
constexpr std::array<Factors, MAX_COMPONENTS> kNoFactors{};
// The pair expected for components beyond the end of the list.
constexpr Factors k11{1, 1};

// Unlike slots, the last pair does not repeat: "1x2,3x4" sets components 0 and 1, and the other
// eight get 1x1. Within a pair the horizontal factor is tested first, so "0x9" reports 0 although
// 9 is out of range too. 4294967298 is 2^32 + 2 and would pass as 2 if cut to 32 bits. The doubled
// outer braces are for std::array and the array inside it; they cannot be dropped when the first
// element has braces of its own, as {2, 2} does.
const SampleCase sample_cases[] = {
    {"ThreeGiven", "2x2,1x1,1x1", true, {{{2, 2}, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"LonePairNotRepeated", "2x1", true, {{{2, 1}, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"LastPairNotRepeated", "1x2,3x4", true,
     {{{1, 2}, {3, 4}, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"EmptyGivesOneByOne", "", true, {{k11, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"CapitalX", "4X3", true, {{{4, 3}, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"BlankAfterX", "2x 2", true, {{{2, 2}, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"BlankAfterComma", "2x2, 1x2", true,
     {{{2, 2}, {1, 2}, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"TrailingComma", "3x1,", true, {{{3, 1}, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"EleventhItemNeverRead", "1x2,2x1,3x3,4x4,1x3,3x1,2x4,4x2,1x4,4x1,9*9", true,
     {{{1, 2}, {2, 1}, {3, 3}, {4, 4}, {1, 3}, {3, 1}, {2, 4}, {4, 2}, {1, 4}, {4, 1}}}, ""},
    {"HorizontalFive", "5x1", false, kNoFactors,
     "Invalid sampling factor: 5.  JPEG sampling factors must be 1..4"},
    {"HorizontalZero", "0x1", false, kNoFactors,
     "Invalid sampling factor: 0.  JPEG sampling factors must be 1..4"},
    {"HorizontalTestedFirst", "0x9", false, kNoFactors,
     "Invalid sampling factor: 0.  JPEG sampling factors must be 1..4"},
    {"VerticalFive", "1x5", false, kNoFactors,
     "Invalid sampling factor: 5.  JPEG sampling factors must be 1..4"},
    {"NegativeFactor", "-1x1", false, kNoFactors,
     "Invalid sampling factor: -1.  JPEG sampling factors must be 1..4"},
    {"BadPairAfterGoodOne", "2x2,1x0", false, kNoFactors,
     "Invalid sampling factor: 0.  JPEG sampling factors must be 1..4"},
    {"StarBetween", "2*2", false, kNoFactors, ""},
    {"MissingSecondFactor", "2x", false, kNoFactors, ""},
    {"LoneNumber", "2", false, kNoFactors, ""},
    {"CommaBetween", "2,2", false, kNoFactors, ""},
    {"BlankBeforeX", "2 x2", false, kNoFactors, ""},
    {"BlankBeforeComma", "2x2 ,1x1", false, kNoFactors, ""},
    {"Semicolon", "2x2;1x1", false, kNoFactors, ""},
    {"TrailingCommaThenBlank", "2x2, ", false, kNoFactors, ""},
    {"EmptyItem", "2x2,,1x1", false, kNoFactors, ""},
    // Numbers beyond int are out of range, named as typed, never wrapped.
    {"HorizontalBeyondUnsignedNotOne", "4294967297x1", false, kNoFactors,
     "Invalid sampling factor: 4294967297.  JPEG sampling factors must be 1..4"},
    {"VerticalBeyondLong", "1x99999999999999999999", false, kNoFactors,
     "Invalid sampling factor: 99999999999999999999.  JPEG sampling factors must be 1..4"},
    {"HorizontalBeyondTestedFirst", "-99999999999999999999x0", false, kNoFactors,
     "Invalid sampling factor: -99999999999999999999.  JPEG sampling factors must be 1..4"},
    {"BeyondIntInSecondPair", "1x1,2x4294967298", false, kNoFactors,
     "Invalid sampling factor: 4294967298.  JPEG sampling factors must be 1..4"},
    {"FactorEchoedAsTyped", "+005x1", false, kNoFactors,
     "Invalid sampling factor: +005.  JPEG sampling factors must be 1..4"},
    {"ZeroPaddedFactors", "+002x 0004", true, {{{2, 4}, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    // The layout is checked before the ranges, as before.
    {"BeyondIntMissingSecond", "99999999999999999999x", false, kNoFactors, ""},
    {"BeyondIntStarBetween", "99999999999999999999*1", false, kNoFactors, ""},
    {"SignWithoutDigits", "-x1", false, kNoFactors, ""},
    // A scheme name, the whole text, is the list of its luminance pair alone.
    {"Scheme444", "4:4:4", true, {{k11, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"Scheme422", "4:2:2", true, {{{2, 1}, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"Scheme420", "4:2:0", true, {{{2, 2}, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"Scheme440", "4:4:0", true, {{{1, 2}, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"Scheme411", "4:1:1", true, {{{4, 1}, k11, k11, k11, k11, k11, k11, k11, k11, k11}}, ""},
    {"SchemeUnknown", "4:2:1", false, kNoFactors, ""},
    {"SchemeWithoutColons", "420", false, kNoFactors, ""},
    {"SchemeLeadingBlank", " 4:2:0", false, kNoFactors, ""},
    {"SchemeTrailingComma", "4:2:0,", false, kNoFactors, ""},
    {"SchemeThenPair", "4:2:0,1x1", false, kNoFactors, ""},
};

using SampleListTest = ListParserTest<SampleCase>;

TEST_P(SampleListTest, SetsEveryComponentOrFails)
{
    const SampleCase& c = GetParam();
    // As in the slot test, only a list that was rightly accepted goes on to the component checks.
    if (!parse_as_expected(apply_sampling_factors))
        return;
    for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
        // Both factors are compared, so swapping them shows up in uneven pairs: "4X3" must give h
        // 4 and v 3.
        EXPECT_EQ(compressor_.comp_info[ci].h_samp_factor, c.factors[ci].h) << "component " << ci;
        EXPECT_EQ(compressor_.comp_info[ci].v_samp_factor, c.factors[ci].v) << "component " << ci;
        // The reverse of the check in the slot test: a sampling list must leave the table
        // selectors at the marker.
        EXPECT_EQ(compressor_.comp_info[ci].quant_tbl_no, kUntouched) << "component " << ci;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, SampleListTest, testing::ValuesIn(sample_cases),
                         case_names::by_name);

}  // namespace
