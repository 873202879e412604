// Custom quantization tables and scan scripts through the whole program: the
// JPEG is checked segment by segment and against libjpeg given the same
// tables or script directly. A parameter file of any kind (--qtables,
// --scans, --exif, --icc) whose reads fail ends the run with the system's
// reason.
#include <csetjmp>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/jpeg_errors.h"
#include "support/jpeg_inspect.h"
#include "support/pnm_builder.h"
#include "support/reference_encoder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

// Numbers as a file writes them; some are too big for 32 bits on purpose.
using Table = std::vector<unsigned long long>;

// Puts eight numbers on a line and ends a 64-entry table with a newline, since entry 63 satisfies
// 63 % 8 == 7. Tables can therefore be concatenated without the last number of one running into
// the first of the next.
std::string join(const Table& values)
{
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += std::to_string(values[i]) + (i % 8 == 7 ? "\n" : " ");
    return text;
}

// 64 values from first in steps of step.
Table stepping(unsigned first, unsigned step)
{
    Table values;
    // The 64-bit index makes the sum 64-bit as well, so it cannot wrap for these arguments.
    // stepping(2, 2) runs from 2 to 128, and stepping(300, 7) from 300 to 741, beyond what an
    // 8-bit table entry can hold.
    for (unsigned long long i = 0; i < DCTSIZE2; ++i)
        values.push_back(first + i * step);
    return values;
}

// What the program hands libjpeg: each number modulo 2^32.
std::vector<unsigned> as_read(const Table& written)
{
    // The range constructor converts each element to unsigned, which drops the bits above 32:
    // 99999999999 becomes 1215752191, while 4294967295 just fits and stays as it is.
    return std::vector<unsigned>(written.begin(), written.end());
}

// Replaces the first %s in format with path. A format without %s would make find return npos and
// replace throw, so every reason in the case tables that reaches this function must contain one.
std::string with_path(const char* format, const std::string& path)
{
    std::string text = format;
    text.replace(text.find("%s"), 2, path);
    return text;
}

// libjpeg's lines as the program prints them: each with the program's prefix.
std::string with_prefix(const std::string& lines)
{
    // Empty input skips the loop and gives an empty string, so a run without remarks is expected
    // to leave stderr empty rather than holding a bare prefix.
    std::string prefixed;
    size_t start = 0;
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start);
        // A final line with no newline runs to the end of the text. Otherwise next is one past the
        // newline, so the copied piece keeps its line ending and the loop always advances.
        const size_t next = end == std::string::npos ? lines.size() : end + 1;
        prefixed += "jfifenc: " + lines.substr(start, next - start);
        start = next;
    }
    return prefixed;
}

// A path that names no file.
std::string vanished_path()
{
    // The returned string is built before gone is destroyed at the end of the scope. The path is
    // thus left over from a TempFile that no longer exists, which relies on its destructor
    // removing the file.
    TempFile gone("");
    return gone.path();
}

// Odd-sized images: 13x7 does not fill whole MCUs.
const TestImage& colour_image()
{
    // Built on first use and then shared by the tests, which take it by const reference. The tests
    // that check the decoded size rely on 13 and 7, and libjpeg_rejection repeats the same
    // numbers.
    static const TestImage image = patterned_image(13, 7, 3, 255);
    return image;
}
const TestImage& grey_image()
{
    // One component instead of three, so it is written as a '5' (grey) PNM, and its JPEG has a
    // single component and needs a single quantization table.
    static const TestImage image = patterned_image(13, 7, 1, 255);
    return image;
}

// ---- Quantization tables ----

struct TablesCase {
    const char* name;
    int quality;  // -1: none given
    // Adds --baseline to the run and is passed to libjpeg as force_baseline, which caps table
    // entries at 255.
    bool baseline;
    std::vector<Table> tables;  // slot 0, 1, ... as the file writes them
};

// The parameterized cases are registered under the prefix Cases/, so the plain TEST further down
// can use the same suite name without a clash. That one does not use this fixture.
class QuantTablesEndToEnd : public testing::TestWithParam<TablesCase> {};

// The slots must hold what libjpeg makes of the same values at the scale the
// quality implies (100 percent without one), and the whole JPEG must be what
// libjpeg writes with those tables.
TEST_P(QuantTablesEndToEnd, StreamCarriesTheScaledTables)
{
    const TablesCase& c = GetParam();
    std::string text;
    for (const Table& table : c.tables)
        text += join(table) + "\n";
    const TempFile tables(text);
    const TempFile input(to_pnm(colour_image(), '6'));
    // The option names the file by path, so the TempFile objects above must stay alive until the
    // program has run.
    std::vector<std::string> args = {"--qtables=" + tables.path()};
    if (c.quality != -1)
        args.push_back("--quality=" + std::to_string(c.quality));
    if (c.baseline)
        args.push_back("--baseline");
    args.push_back(input.path());

    const ProgramResult result = run_jfifenc(args);
    ASSERT_EQ(result.exit_status, 0) << result.err;

    // jpeg_quality_scaling turns quality 75 into 50 percent and quality 20 into 250 percent. With
    // no quality the file's numbers are taken at 100 percent, not at the 50 percent that the
    // default quality of 75 would give.
    const int scale = c.quality == -1 ? 100 : jpeg_quality_scaling(c.quality);
    // Filled inside the callback below, while the compressor still exists, and compared with the
    // tables found in the program's JPEG afterwards.
    std::vector<Table> installed;
    // libjpeg's own remarks (a caution about 16-bit tables) must come out alike.
    testing::internal::CaptureStderr();
    const std::string expected =
        reference_jpeg(rescaled_to_8_bits(colour_image()), [&](j_compress_ptr info) {
            // Fills slots 0 and 1 with the standard tables first, so a case with one table still
            // has a standard chrominance table in slot 1. It must come before
            // jpeg_add_quant_table, because it would overwrite the custom tables if it ran later.
            jpeg_set_quality(info, c.quality == -1 ? 75 : c.quality, c.baseline ? TRUE : FALSE);
            for (size_t k = 0; k < c.tables.size(); ++k)
                jpeg_add_quant_table(info, static_cast<int>(k), as_read(c.tables[k]).data(), scale,
                                     c.baseline ? TRUE : FALSE);
            // Copies the 64 values of both slots after scaling and clamping. The copies are needed
            // because the tables belong to the compressor and do not outlive it.
            for (int k = 0; k < 2; ++k)
                installed.emplace_back(info->quant_tbl_ptrs[k]->quantval,
                                       info->quant_tbl_ptrs[k]->quantval + DCTSIZE2);
        });
    // The program has already run by now and its stderr is in result.err, so this capture holds
    // what libjpeg printed inside the test process.
    const std::string remarks = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, with_prefix(remarks));

    // A colour JPEG uses slots 0 (luminance) and 1 (chrominance).
    const std::vector<QuantTable> written = quant_tables(result.out);
    ASSERT_EQ(written.size(), 2u);
    for (const QuantTable& table : written) {
        SCOPED_TRACE("slot " + std::to_string(table.slot));
        // Guards the index into installed below, which has entries for slots 0 and 1.
        ASSERT_LT(table.slot, 2);
        // A DQT segment stores its values in zigzag order while quantval is in natural order, so
        // they must be reordered before the comparison.
        const std::vector<int> values = natural_order(table.values_zigzag);
        EXPECT_EQ(Table(values.begin(), values.end()), installed[static_cast<size_t>(table.slot)]);
        if (c.baseline) {
            // Precision 0 in a DQT segment means 8-bit entries, the only kind a baseline JPEG may
            // carry.
            EXPECT_EQ(table.precision, 0);
        }
    }
    EXPECT_EQ(decode_jpeg(result.out).width, 13);
}

// Worked values: at quality 20 the scale is 250, so entry 2 becomes (2 * 250 + 50) / 100 = 5, and
// entry 128 would become 320 but baseline caps it at 255. In the 16-bit cases 300 to 741 stay as
// written without baseline, and with it the whole second table becomes 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuantTablesEndToEnd,
    testing::Values(TablesCase{"AsWritten", -1, false, {stepping(2, 2)}},
                    TablesCase{"Quality75", 75, false, {stepping(2, 2)}},
                    TablesCase{"Quality20Baseline", 20, true, {stepping(2, 2), stepping(60, 3)}},
                    TablesCase{"SixteenBitEntries", -1, false, {stepping(2, 2), stepping(300, 7)}},
                    TablesCase{
                        "SixteenBitEntriesBaseline", -1, true, {stepping(2, 2), stepping(300, 7)}},
                    // 4294967295 and 99999999999 wrap on reading; libjpeg clamps them.
                    TablesCase{"WrappedNumbers", -1, false, {[] {
                                   Table values = stepping(1, 1);
                                   values[0] = 4294967295;
                                   values[1] = 99999999999;
                                   return values;
                               }()}}),
    case_names::by_name);

// Facts from the option's description, independent of libjpeg's arithmetic.
TEST(QuantTablesEndToEnd, TakenAsWrittenOrHalvedAtQuality75)
{
    // The entries are the even numbers 2 to 128, so halving them is exact. libjpeg's rounding
    // agrees: at 50 percent, 2 gives (100 + 50) / 100 = 1 and 128 gives 64.
    const TempFile tables(join(stepping(2, 2)));
    const TempFile input(to_pnm(grey_image(), '5'));
    struct {
        std::vector<std::string> options;
        // What each written number is divided by to get the expected entry: 1 as written, 2 for
        // quality 75.
        unsigned divisor;
    } const cases[] = {{{}, 1}, {{"--quality=75"}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.divisor == 1 ? "no quality" : "quality 75");
        std::vector<std::string> args = c.options;
        args.push_back("--qtables=" + tables.path());
        args.push_back(input.path());
        const ProgramResult result = run_jfifenc(args);
        ASSERT_EQ(result.exit_status, 0) << result.err;
        const std::vector<QuantTable> written = quant_tables(result.out);
        // A grey JPEG uses slot 0 alone. The assertion also protects the access to written[0]
        // below.
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].slot, 0);
        const std::vector<int> values = natural_order(written[0].values_zigzag);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(static_cast<unsigned>(values[i]), (2 + 2 * i) / c.divisor) << "entry " << i;
    }
}

struct BadTablesCase {
    const char* name;
    std::string text;
    // A format with %s where the path of the table file goes; with_path fills it in.
    const char* reason;
};

class BadQuantTables : public testing::TestWithParam<BadTablesCase> {};

TEST_P(BadQuantTables, StopTheRunWithReasonAndSummary)
{
    const BadTablesCase& c = GetParam();
    const TempFile tables(c.text);
    const TempFile input(to_pnm(colour_image(), '6'));

    const ProgramResult result = run_jfifenc({"--qtables=" + tables.path(), input.path()});
    EXPECT_EQ(result.exit_status, 1);
    // Nothing may reach stdout: a bad table file has to be noticed before the first byte of the
    // JPEG is written.
    EXPECT_EQ(result.out, "");
    // Two lines are expected in this order: the loader's reason, then the program's summary. Both
    // name the file, and comparing the whole text also rules out further messages.
    EXPECT_EQ(result.err, "jfifenc: " + with_path(c.reason, tables.path()) +
                              "\njfifenc: Can't use quantization table file '" + tables.path() +
                              "'.\n");
}

// libjpeg has four table slots, so a fifth table is one too many. HalfATable stops after 8 of 64
// numbers. WordAfterTable shows that a complete table does not excuse what follows it: the file is
// refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadQuantTables,
    testing::Values(
        BadTablesCase{"FiveTables",
                      join(stepping(1, 1)) + join(stepping(1, 1)) + join(stepping(1, 1)) +
                          join(stepping(1, 1)) + join(stepping(1, 1)),
                      "Too many tables in file %s"},
        BadTablesCase{"HalfATable", "1 2 3 4 5 6 7 8\n", "Invalid table data in file %s"},
        BadTablesCase{"WordAfterTable", join(stepping(1, 1)) + "end\n",
                      "Non-numeric data in file %s"}),
    case_names::by_name);

// A missing table file ends the run with status 1, unlike a missing scan script, which is reported
// with status 2 while the JPEG is still written.
TEST(BadQuantTables, MissingFileStopsTheRun)
{
    const std::string path = vanished_path();
    const TempFile input(to_pnm(colour_image(), '6'));
    const ProgramResult result = run_jfifenc({"--qtables=" + path, input.path()});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jfifenc: Can't open table file " + path +
                              "\njfifenc: Can't use quantization table file '" + path + "'.\n");
}

// ---- Scan scripts ----

using Script = std::vector<jpeg_scan_info>;

// Every SOS must name the components of its script entry (by the ids the
// frame header gives them) and carry the entry's Ss, Se, Ah and Al.
void expect_scans_follow(const std::string& jpeg, const Script& script)
{
    // A script names components by index, but an SOS segment names them by id. The frame header
    // supplies the ids, in the order that the indices refer to.
    const FrameHeader frame = frame_header(jpeg);
    const std::vector<ScanHeader> scans = scan_headers(jpeg);
    // A failed ASSERT returns from this helper only, so the calling test goes on to its own
    // checks. Stopping here keeps scans[i] within range in the loop.
    ASSERT_EQ(scans.size(), script.size());
    for (size_t i = 0; i < script.size(); ++i) {
        SCOPED_TRACE("scan " + std::to_string(i));
        const jpeg_scan_info& entry = script[i];
        std::vector<int> ids;
        // component_index is a fixed-size array of which the first comps_in_scan elements count;
        // the rest are just zero-filled.
        for (int j = 0; j < entry.comps_in_scan; ++j)
            ids.push_back(frame.components.at(static_cast<size_t>(entry.component_index[j])).id);
        EXPECT_EQ(scans[i].component_ids, ids);
        EXPECT_EQ(scans[i].ss, entry.Ss);
        EXPECT_EQ(scans[i].se, entry.Se);
        EXPECT_EQ(scans[i].ah, entry.Ah);
        EXPECT_EQ(scans[i].al, entry.Al);
    }
}

std::string with_script(const TestImage& image, const Script& script)
{
    return reference_jpeg(rescaled_to_8_bits(image), [&](j_compress_ptr info) {
        // libjpeg keeps this pointer and reads the entries while it encodes, so script must stay
        // alive until reference_jpeg returns. The assignment also replaces any script set earlier.
        info->scan_info = script.data();
        info->num_scans = static_cast<int>(script.size());
    });
}

struct ScriptCase {
    const char* name;
    std::string text;
    bool progressive;  // --progressive given too
    bool grey;         // a one-component image instead of the colour one
    Script script;     // what the text means
    // The SOF marker expected in the frame header: 0xC0 for baseline sequential, 0xC2 for
    // progressive. It shows that the script itself decides the mode, even when --progressive is
    // not given.
    int frame_marker;
};

class ScanScriptEndToEnd : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScanScriptEndToEnd, ScansFollowTheScript)
{
    const ScriptCase& c = GetParam();
    const TempFile script(c.text);
    const TestImage& image = c.grey ? grey_image() : colour_image();
    const TempFile input(to_pnm(image, c.grey ? '5' : '6'));
    std::vector<std::string> args = {"--scans=" + script.path(), input.path()};
    // Put in front, so the program sees --progressive before --scans. The expected result is the
    // same as without it: the script takes the place of the built-in progression.
    if (c.progressive)
        args.insert(args.begin(), "--progressive");

    const ProgramResult result = run_jfifenc(args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(frame_header(result.out).marker, c.frame_marker);
    // Checked before the byte comparison because it names the scan and field that differ, while
    // the comparison below merely shows that something does.
    expect_scans_follow(result.out, c.script);
    EXPECT_EQ(result.out, with_script(image, c.script));
    EXPECT_EQ(decode_jpeg(result.out).height, 7);
}

// Each entry lists the component count, the component indices, then Ss, Se, Ah and Al. The first
// four scans use Al = 1 and so hold back the lowest bit; the last four, with Ah = 1 and Al = 0,
// deliver it. This must stay in step with dc_first_text, entry by entry.
const Script dc_first_progression = {{3, {0, 1, 2}, 0, 0, 0, 1}, {1, {0}, 1, 63, 0, 1},
                                     {1, {1}, 1, 63, 0, 1},      {1, {2}, 1, 63, 0, 1},
                                     {3, {0, 1, 2}, 0, 0, 1, 0}, {1, {0}, 1, 63, 1, 0},
                                     {1, {1}, 1, 63, 1, 0},      {1, {2}, 1, 63, 1, 0}};
// The same eight scans as a file writes them: component indices before the colon, Ss Se Ah Al
// after it, and a semicolon between entries. The two lines starting with # must not count as
// entries.
const std::string dc_first_text =
    "# DC first, one bit short\n0 1 2: 0 0 0 1;\n0: 1 63 0 1;\n1: 1 63 0 1;\n2: 1 63 0 1;\n"
    "# then the last bit\n0 1 2: 0 0 1 0;\n0: 1 63 1 0;\n1: 1 63 1 0;\n2: 1 63 1 0;\n";

// Entries without a colon, as in "0;1;2", mean the full range 0 63 0 0. Commas or spaces may
// separate components, and the semicolon after the last entry may be left out, as the sequential
// and grey cases do.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanScriptEndToEnd,
    testing::Values(
        ScriptCase{"Progressive", dc_first_text, false, false, dc_first_progression, 0xC2},
        ScriptCase{"ReplacesSimpleProgression", dc_first_text, true, false, dc_first_progression,
                   0xC2},
        ScriptCase{"SequentialScanPerComponent",
                   "0;1;2",
                   false,
                   false,
                   {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}},
                   0xC0},
        ScriptCase{"CommasBetweenComponents",
                   "0,1;2;",
                   false,
                   false,
                   {{2, {0, 1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}},
                   0xC0},
        ScriptCase{"GreyProgressive",
                   "0: 0 0 0 0;\n0: 1 9 0 0;\n0: 10 63 0 0",
                   false,
                   true,
                   {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 9, 0, 0}, {1, {0}, 10, 63, 0, 0}},
                   0xC2}),
    case_names::by_name);

TEST(ScanScriptEndToEnd, VerboseReportListsTheScript)
{
    // Component 2 is scanned before component 1 on purpose, so that the report has to show the
    // order of the file and an index that differs from the scan's place.
    const TempFile script("0 1 2: 0 0 0 0;\n0: 1 63 0 0;\n2: 1 63 0 0;\n1: 1 63 0 0;\n");
    const TempFile input(to_pnm(colour_image(), '6'));
    const ProgramResult result =
        run_jfifenc({"--verbose", "--scans=" + script.path(), input.path()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string report =
        "jfifenc: A scan script with 4 entries is being used:\n"
        "jfifenc:     Scan  0: Ss= 0 Se= 0 Ah= 0 Al= 0  3 components\n"
        "jfifenc:         Color component 0 index: 0\n"
        "jfifenc:         Color component 1 index: 1\n"
        "jfifenc:         Color component 2 index: 2\n"
        "jfifenc:     Scan  1: Ss= 1 Se=63 Ah= 0 Al= 0  1 components\n"
        "jfifenc:         Color component 0 index: 0\n"
        "jfifenc:     Scan  2: Ss= 1 Se=63 Ah= 0 Al= 0  1 components\n"
        "jfifenc:         Color component 0 index: 2\n"
        "jfifenc:     Scan  3: Ss= 1 Se=63 Ah= 0 Al= 0  1 components\n"
        "jfifenc:         Color component 0 index: 1\n";
    // Looked up as a substring because --verbose may print other lines around the report. The
    // report itself must still be one unbroken block.
    EXPECT_NE(result.err.find(report), std::string::npos) << result.err;
}

struct BadScriptCase {
    const char* name;
    std::string text;
    bool progressive;
    const char* reason;  // nullptr: the file is fine but holds no entry
};

class UnusableScanScript : public testing::TestWithParam<BadScriptCase> {};

// The run goes on with the scans it had: libjpeg's progression with
// --progressive, one sequential scan without.
TEST_P(UnusableScanScript, IsReportedAndTheRunGoesOn)
{
    const BadScriptCase& c = GetParam();
    const TempFile script(c.text);
    const TempFile input(to_pnm(colour_image(), '6'));
    std::vector<std::string> args = {"--scans=" + script.path(), input.path()};
    if (c.progressive)
        args.insert(args.begin(), "--progressive");

    const ProgramResult result = run_jfifenc(args);
    EXPECT_EQ(result.exit_status, c.reason ? 2 : 0);  // a script that failed is no success
    // The condition also keeps a null reason away from with_path, which would build a std::string
    // from it. In that case stderr must be empty.
    EXPECT_EQ(result.err, c.reason
                              ? "jfifenc: " + with_path(c.reason, script.path()) +
                                    "\njfifenc: Error in scan script '" + script.path() + "'.\n"
                              : "");
    EXPECT_EQ(result.out,
              reference_jpeg(rescaled_to_8_bits(colour_image()), [&](j_compress_ptr info) {
                  // Without --progressive the callback changes nothing and the reference keeps
                  // libjpeg's defaults.
                  if (c.progressive)
                      jpeg_simple_progression(info);
              }));
    // libjpeg's simple progression has ten scans for a three-component colour image. The
    // sequential default puts the three components into one interleaved scan.
    EXPECT_EQ(scan_headers(result.out).size(), c.progressive ? 10u : 1u);
}

// In the BadEntry cases the first entry is valid and the second has two of the four numbers after
// its colon. The valid one must not be used either: the output is the same as with no script. "0 1
// 2 3 0;" lists five components, while a JPEG scan holds at most four.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableScanScript,
    testing::Values(BadScriptCase{"BadEntryWithProgressive", "0 1 2: 0 0 0 1;\n0: 1 63;\n", true,
                                  "Invalid scan entry format in file %s"},
                    BadScriptCase{"BadEntrySequential", "0 1 2: 0 0 0 1;\n0: 1 63;\n", false,
                                  "Invalid scan entry format in file %s"},
                    BadScriptCase{"TooManyComponents", "0 1 2 3 0;", true,
                                  "Too many components in one scan in file %s"},
                    BadScriptCase{"LoneSemicolon", ";", true, "Non-numeric data in file %s"},
                    BadScriptCase{"HundredAndOneScans",
                                  [] {
                                      // 101 entries, each valid in form, so the refusal is about
                                      // their number alone.
                                      std::string text;
                                      for (int i = 0; i < 101; ++i)
                                          text += "0 1 2;\n";
                                      return text;
                                  }(),
                                  true, "Too many scans defined in file %s"},
                    BadScriptCase{"CommentsOnlyKeepProgression", "# no scans here\n", true,
                                  nullptr}),
    case_names::by_name);

TEST(UnusableScanScript, MissingFileIsReportedAndTheRunGoesOn)
{
    const std::string path = vanished_path();
    const TempFile input(to_pnm(colour_image(), '6'));
    const ProgramResult result = run_jfifenc({"--scans=" + path, input.path()});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "jfifenc: Can't open scan definition file " + path +
                              "\njfifenc: Error in scan script '" + path + "'.\n");
    // The JPEG must be byte for byte what libjpeg writes by default, although the run reports
    // status 2.
    EXPECT_EQ(result.out, reference_jpeg(rescaled_to_8_bits(colour_image())));
}

// What libjpeg says when compression starts with this script on a colour
// image, or "" when it accepts the script.
std::string libjpeg_rejection(const Script& script)
{
    // jpeg_stdio_dest stores the stream pointer without taking ownership, so sink is declared
    // first and outlives the compressor.
    const FilePtr sink = memory_stream("");
    jpeg_compress_struct info;
    JpegErrorCatcher error;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // errors through it.
    info.err = catch_jpeg_errors(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, sink.get());
    info.image_width = 13;
    info.image_height = 7;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and clears scan_info, so the script has to be
    // assigned after this call.
    jpeg_set_defaults(&info);
    info.scan_info = script.data();
    info.num_scans = static_cast<int>(script.size());
    // setjmp returns 0 the first time and the function carries on. If libjpeg reports an error,
    // control comes back here with a nonzero value, and the compressor is released before the
    // message is returned.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return error.message;
    }
    // libjpeg checks the script when compression starts, so no pixel rows are needed. Destroying
    // the compressor without finishing the image is allowed and drops the unfinished output.
    jpeg_start_compress(&info, TRUE);
    jpeg_destroy_compress(&info);
    return "";
}

struct RejectedCase {
    const char* name;
    std::string text;
    Script script;  // what the text means
};

class RejectedScanScript : public testing::TestWithParam<RejectedCase> {};

// A well-formed script whose numbers libjpeg refuses ends the run with
// libjpeg's own message after the script's name, not with a loader message.
TEST_P(RejectedScanScript, EndsTheRunWithLibjpegsMessage)
{
    const RejectedCase& c = GetParam();
    // The expected message comes from the linked libjpeg rather than from a fixed text, so the
    // test does not depend on its wording. The assertion below fails if a case is accepted, as it
    // would then prove nothing.
    const std::string rejection = libjpeg_rejection(c.script);
    ASSERT_NE(rejection, "") << "libjpeg accepts this script";
    const TempFile script(c.text);
    const TempFile input(to_pnm(colour_image(), '6'));

    const ProgramResult result = run_jfifenc({"--scans=" + script.path(), input.path()});
    EXPECT_EQ(result.exit_status, 1);
    // One line with the script's path and no "Error in scan script" summary. Status 1 sets this
    // apart from a malformed script, which gives 2 and still produces a JPEG.
    EXPECT_EQ(result.err, "jfifenc: " + script.path() + ": " + rejection + "\n");
}

// The wrapped cases rely on 4294967295 turning into -1 when stored as an int. SpectrumBeyondBlock
// starts at 64 although the last coefficient of a block is 63, ComponentLeftOut has no scan for
// component 2, and HugeSs uses the largest 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedScanScript,
    testing::Values(
        RejectedCase{"NoSuchComponent", "3;", {{1, {3}, 0, 63, 0, 0}}},
        RejectedCase{"WrappedNegativeComponent", "4294967295;", {{1, {-1}, 0, 63, 0, 0}}},
        RejectedCase{"ComponentsOutOfOrder", "2 1 0;", {{3, {2, 1, 0}, 0, 63, 0, 0}}},
        RejectedCase{"ComponentLeftOut", "0;1;", {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}}},
        RejectedCase{"AcBeforeDc", "0: 1 63 0 0;", {{1, {0}, 1, 63, 0, 0}}},
        RejectedCase{"SpectrumBeyondBlock",
                     "0 1 2: 0 0 0 0;\n0: 64 64 0 0;",
                     {{3, {0, 1, 2}, 0, 0, 0, 0}, {1, {0}, 64, 64, 0, 0}}},
        RejectedCase{
            "WrappedNegativeAl", "0 1 2: 0 0 0 4294967295;", {{3, {0, 1, 2}, 0, 0, 0, -1}}},
        RejectedCase{"HugeSs", "0 1 2: 2147483647 0 0 0;", {{3, {0, 1, 2}, 2147483647, 0, 0, 0}}}),
    case_names::by_name);

// Every read of /proc/self/mem at offset 0 fails with EIO (nothing is mapped
// there): a file that opens and cannot be read. It used to pass for an empty
// file: default tables and status 0 for --qtables and --scans, the wrong
// reason for --exif and --icc. A scan script that cannot be read is no
// malformed script to go on without.
struct UnreadableCase {
    const char* name;
    // The option without its equals sign, which the test adds together with the path.
    const char* option;
};

class UnreadableParameterFile : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableParameterFile, EndsTheRunWithTheSystemsReason)
{
    // The image is valid, so the failure can come only from the parameter file.
    const TempFile input(to_pnm(colour_image(), '6'));
    const ProgramResult result =
        run_jfifenc({std::string(GetParam().option) + "=/proc/self/mem", input.path()});
    EXPECT_EQ(result.exit_status, 1);
    // "Input/output error" is the C library's text for EIO. The same line is expected for each
    // option, including --scans, whose other file errors let the run go on. No loader summary may
    // follow.
    EXPECT_EQ(result.err, "jfifenc: cannot read '/proc/self/mem': Input/output error\n");
}

INSTANTIATE_TEST_SUITE_P(Options, UnreadableParameterFile,
                         testing::Values(UnreadableCase{"Qtables", "--qtables"},
                                         UnreadableCase{"Scans", "--scans"},
                                         UnreadableCase{"Exif", "--exif"},
                                         UnreadableCase{"Icc", "--icc"}),
                         case_names::by_name);

}  // namespace
