/*
 * Runs load_scan_script_file on temporary files and checks that a script is installed whole or not
 * at all. Each table case loads its text into a compressor that already has a progression script,
 * then compares the return value, the stderr output and the installed scans with what is expected.
 * Two separate tests cover a path that no longer exists and a complete compression run using a
 * loaded script.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compressor/scan_script_file.h"
#include "support/case_names.h"
#include "support/temp_files.h"
#include "support/test_compressor.h"

namespace {

using case_names::PrintTo;

// The expected form of one jpeg_scan_info; the size of components stands for comps_in_scan.
struct Scan {
    std::vector<int> components;
    int ss, se, ah, al;
};
// A scan over all coefficients, 0 to 63, at full precision: what an entry without a colon must
// load as, so "0;1;2" gives three of these.
Scan whole(std::vector<int> components) { return {std::move(components), 0, 63, 0, 0}; }

// A compressor with libjpeg's progression script already in force, so that
// "left as it was" is visible.
struct ProgressiveCompressor : TestCompressor {
    // jpeg_simple_progression builds its script from the component count and colour space, so it
    // has to run after the base class constructor has set up info.
    ProgressiveCompressor() { jpeg_simple_progression(&info); }
};

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

struct ScriptCase {
    const char* name;
    std::string text;
    const char* message;      // nullptr when the file loads
    // Empty together with a null message means the file is accepted but defines no scan, as with a
    // file of comments only.
    std::vector<Scan> scans;  // installed script; empty: the old one stays
};

class ScanScriptFile : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScanScriptFile, InstallsWholeScriptOrNothing)
{
    const ScriptCase& c = GetParam();
    TempFile file(c.text);
    ProgressiveCompressor compressor;
    // Kept before the load so that the later pointer comparison can tell an untouched script from
    // a replaced one.
    const jpeg_scan_info* old_script = compressor.info.scan_info;
    const int old_count = compressor.info.num_scans;
    ASSERT_NE(old_script, nullptr);

    // Capture covers the load alone and ends before the first check on its result, so the compared
    // text holds only what the loader wrote.
    testing::internal::CaptureStderr();
    const bool loaded = load_scan_script_file(&compressor.info, file.path().c_str());
    const std::string messages = testing::internal::GetCapturedStderr();

    EXPECT_EQ(loaded, c.message == nullptr);
    EXPECT_EQ(messages, loader_message(c.message, file.path()));
    // Reached by refused files and by accepted files without scans; both must leave the pointer
    // and the count alone.
    if (c.scans.empty()) {
        EXPECT_EQ(compressor.info.scan_info, old_script);
        EXPECT_EQ(compressor.info.num_scans, old_count);
        return;
    }
    // This has to be an ASSERT: the loop below indexes scan_info by the expected size and would
    // run past the end of a shorter script.
    ASSERT_EQ(compressor.info.num_scans, static_cast<int>(c.scans.size()));
    for (size_t i = 0; i < c.scans.size(); ++i) {
        SCOPED_TRACE("scan " + std::to_string(i));
        const jpeg_scan_info& got = compressor.info.scan_info[i];
        const Scan& want = c.scans[i];
        // component_index is a fixed array, and only its first comps_in_scan entries have a
        // meaning.
        EXPECT_EQ(std::vector<int>(got.component_index, got.component_index + got.comps_in_scan),
                  want.components);
        EXPECT_EQ(got.Ss, want.ss);
        EXPECT_EQ(got.Se, want.se);
        EXPECT_EQ(got.Ah, want.ah);
        EXPECT_EQ(got.Al, want.al);
    }
}

// These wordings also stand in kTexts in toolkit/failure.cpp, with {name} in place of %s, so the
// two have to be changed together.
const char* const invalid_entry = "Invalid scan entry format in file %s";
const char* const too_many_components = "Too many components in one scan in file %s";
const char* const too_many_scans = "Too many scans defined in file %s";
const char* const non_numeric = "Non-numeric data in file %s";

// The limits are tested on both sides: 4 components and 100 scans load, 5 and 101 do not. Large
// numbers wrap into int, so 4294967295 is expected as -1 and 4294967294 as -2. A fault where an
// entry should begin, as in ";" or "x 1;", is non_numeric, while one further on, as in "1 x y;",
// is invalid_entry. A trailing comma gives invalid_entry after three components but
// too_many_components after four.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanScriptFile,
    testing::Values(
        ScriptCase{"DcThenAc",
                   "0 1 2: 0 0 0 1;\n0: 1 63 0 1;\n",
                   nullptr,
                   {{{0, 1, 2}, 0, 0, 0, 1}, {{0}, 1, 63, 0, 1}}},
        ScriptCase{"DefaultsWithoutColon", "0;1;2", nullptr, {whole({0}), whole({1}), whole({2})}},
        ScriptCase{"CommasReadAsBlanks", "0,1,2;", nullptr, {whole({0, 1, 2})}},
        ScriptCase{"FourComponents", "0 1 2 3;", nullptr, {whole({0, 1, 2, 3})}},
        ScriptCase{"LastEntryEndedByEndOfFile",
                   "0 1 2: 0 0 1 0;\n0 1 2: 0 0 0 1",
                   nullptr,
                   {{{0, 1, 2}, 0, 0, 1, 0}, {{0, 1, 2}, 0, 0, 0, 1}}},
        ScriptCase{"CommentsAndLayout",
                   "# DC first\n0 1 2 :\n 0 0 0 0 ; # then AC\n\n1: 1 63 0 0 #end",
                   nullptr,
                   {{{0, 1, 2}, 0, 0, 0, 0}, {{1}, 1, 63, 0, 0}}},
        // Only the grammar is checked; libjpeg judges the numbers later.
        ScriptCase{"NumbersTakenUnchecked",
                   "7 4294967295: 99 0 12 4294967294;",
                   nullptr,
                   {{{7, -1}, 99, 0, 12, -2}}},
        ScriptCase{"HundredScans", repeated("0;", 100), nullptr,
                   std::vector<Scan>(100, whole({0}))},
        ScriptCase{"Empty", "", nullptr, {}},
        ScriptCase{"CommentsOnly", "# no scans\n  # at all\n", nullptr, {}},
        ScriptCase{"HundredAndOneScans", repeated("0;", 101), too_many_scans, {}},
        ScriptCase{"FiveComponents", "0 1 2 3 4;", too_many_components, {}},
        ScriptCase{"FourComponentsThenComma", "0 1 2 3,;", too_many_components, {}},
        ScriptCase{"ThreeComponentsThenComma", "0 1 2,;", invalid_entry, {}},
        ScriptCase{"TwoNumbersAfterColon", "0: 1 63;", invalid_entry, {}},
        ScriptCase{"ThreeNumbersAfterColon", "0: 1 63 0;", invalid_entry, {}},
        ScriptCase{"SemicolonInsideBounds", "0: 1;63 0 1;", invalid_entry, {}},
        ScriptCase{"DoubleColon", "0:: 1 63 0 1;", invalid_entry, {}},
        ScriptCase{"FiveNumbersAfterColon", "0: 1 63 0 1 2;", invalid_entry, {}},
        ScriptCase{"ColonAfterBounds", "0: 1 63 0 1: 2;", invalid_entry, {}},
        // The fault is in the last entry: the valid ones before it are dropped too.
        ScriptCase{"FaultAfterValidEntries", "0;\n1;\n1 x y;", invalid_entry, {}},
        ScriptCase{"LoneSemicolon", ";", non_numeric, {}},
        ScriptCase{"TwoSemicolons", "0;;", non_numeric, {}},
        ScriptCase{"LetterBetweenEntries", "0;\nx 1;", non_numeric, {}}),
    case_names::by_name);

TEST(ScanScriptFileOpen, MissingFileIsReportedAndChangesNothing)
{
    // Declared outside the block so that the name outlives the TempFile, which is destroyed before
    // the load.
    std::string path;
    {
        TempFile gone("");
        path = gone.path();
    }
    ProgressiveCompressor compressor;
    const jpeg_scan_info* old_script = compressor.info.scan_info;

    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_scan_script_file(&compressor.info, path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              loader_message("Can't open scan definition file %s", path));
    EXPECT_EQ(compressor.info.scan_info, old_script);
}

// libjpeg reads the script only when compression starts, long after the
// loader has returned; a script it rejects would end the test process.
TEST(ScanScriptFileLifetime, InstalledScriptDrivesCompression)
{
    // One DC scan for all three components, then an AC scan for each: a progressive AC scan may
    // hold only one component.
    TempFile file("0 1 2: 0 0 0 0;\n0: 1 63 0 0;\n1: 1 63 0 0;\n2: 1 63 0 0;\n");
    ProgressiveCompressor compressor;
    ASSERT_TRUE(load_scan_script_file(&compressor.info, file.path().c_str()));
    FilePtr output = memory_stream("");
    compressor.info.image_width = 3;
    compressor.info.image_height = 2;
    jpeg_stdio_dest(&compressor.info, output.get());
    jpeg_start_compress(&compressor.info, TRUE);
    EXPECT_TRUE(compressor.info.progressive_mode);
    // Three pixels of three samples make the 9 values; the same row is written for both image
    // lines.
    JSAMPLE row[9] = {0, 10, 20, 30, 40, 50, 60, 70, 80};
    JSAMPROW rows[1] = {row};
    // jpeg_write_scanlines advances next_scanline itself, and jpeg_finish_compress needs every
    // line to have been written.
    while (compressor.info.next_scanline < compressor.info.image_height)
        jpeg_write_scanlines(&compressor.info, rows, 1);
    jpeg_finish_compress(&compressor.info);
    EXPECT_GT(std::ftell(output.get()), 0);
}

}  // namespace
