// What the program tells on standard error beside the JPEG: the line that
// ends --verbose, saying what was written, and the notice that the image is
// being read from a terminal.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/metadata_builder.h"
#include "support/pnm_builder.h"
#include "support/pseudo_terminal.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace report_tests {
namespace {

using case_names::PrintTo;

// Returns the bytes of the file at path. A file that can't be opened gives an empty string rather
// than an error, so the caller checks for emptiness before using the result.
std::string file_contents(const std::string& path)
{
    // Binary mode hands the JPEG's bytes over untranslated, which matters because their count is
    // compared with the one the program reports.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files a case may name: "{QTABLES}", "{EXIF}", "{NOEXIF}", "{ICC}",
// "{XMP}", "{CAMERA}" (a JPEG with an Exif block and an XMP packet), "{BARE}"
// (a JPEG without metadata) and "{OUT}" in its arguments and summary stand
// for their paths.
struct SummaryFiles {
    // Declared first because members are initialized in declaration order and the paths below are
    // made by calling dir.file().
    TempDir dir;
    std::string qtables = dir.file("tables.txt");
    std::string exif = dir.file("exif.bin");
    std::string no_exif = dir.file("none.bin");
    std::string icc = dir.file("profile.icc");
    std::string xmp = dir.file("packet.xmp");
    std::string camera = dir.file("camera.jpg");
    std::string bare = dir.file("bare.jpg");
    // The constructor writes nothing here; the file appears when a case passes --output={OUT} and
    // the program creates it.
    std::string out = dir.file("out.jpg");

    SummaryFiles()
    {
        std::string tables;
        // Two tables of 64 entries with values from 8 to 57. The second starts at i = 64, which
        // gives 8 + 14 = 22, so the two differ. The values stay low enough for baseline at quality
        // 40, where libjpeg scales by 125%: 57 becomes 71, under the limit of 255.
        for (int i = 0; i < 2 * 64; ++i)
            tables += std::to_string(8 + i % 50) + " ";
        // Each temporary stream here is destroyed at the end of its statement, which flushes and
        // closes the file before the program is run on it.
        std::ofstream(qtables) << tables;
        std::ofstream(exif, std::ios::binary) << exif_payload(40);
        std::ofstream(no_exif, std::ios::binary) << big_endian_16(0);  // length 0: no segment
        std::ofstream(icc, std::ios::binary) << icc_profile_bytes(600);
        std::ofstream(xmp, std::ios::binary) << xmp_packet(400);
        // Exif and XMP both travel in APP1 segments (0xE1) and are told apart by the identifier
        // that starts the payload. That is why the XMP packet gets its identifier here, while the
        // file for --xmp holds the bare packet.
        const std::string exif_segment = jpeg_segment(0xE1, exif_payload(40));
        const std::string xmp_segment = jpeg_segment(0xE1, xmp_identifier() + xmp_packet(300));
        // Start of image, the two metadata segments, end of image: there is no frame or scan, so
        // this file serves as a source of metadata and not as a picture.
        std::ofstream(camera, std::ios::binary) << "\xFF\xD8" + exif_segment + xmp_segment + "\xFF\xD9";
        std::ofstream(bare, std::ios::binary) << "\xFF\xD8\xFF\xD9";
    }

    // Works on its own copy of the text, so the case's strings keep their placeholders. Text
    // without a placeholder comes back unchanged.
    std::string with_paths(std::string text) const
    {
        // The first pair spells out its type because the element type can't be deduced from the
        // bare braced pairs after it. The order of the words doesn't matter: with the opening
        // brace included, "{EXIF}" is not found inside "{NOEXIF}".
        for (const auto& [word, path] : {std::pair<std::string, std::string>{"{QTABLES}", qtables},
                                         {"{NOEXIF}", no_exif},
                                         {"{EXIF}", exif},
                                         {"{ICC}", icc},
                                         {"{XMP}", xmp},
                                         {"{CAMERA}", camera},
                                         {"{BARE}", bare},
                                         {"{OUT}", out}}) {
            // Searches from the beginning again after each replacement, until the word is gone.
            // This ends because the path put in doesn't contain the word itself.
            for (size_t at; (at = text.find(word)) != std::string::npos;)
                text.replace(at, word.size(), path);
        }
        return text;
    }
};

// The intervals of the JPEG's DRI segments, in stream order.
std::vector<int> restart_intervals(const std::string& jpeg)
{
    std::vector<int> intervals;
    // A DRI payload is one 16-bit number, high byte first: 0x2A 0xAA gives 10922. Segments with
    // another marker or payload size are passed over.
    for (const JpegSegment& segment : parse_segments(jpeg))
        if (segment.marker == 0xDD && segment.payload.size() == 2)
            intervals.push_back(segment.payload[0] << 8 | segment.payload[1]);
    return intervals;
}

// What a summary says of restart markers, against the DRI segments written:
// "restart every N MCUs" is every scan's interval; "(at most 65535 MCUs)"
// after rows means some scan's interval was capped there and another's not.
void expect_restart_intervals_as_said(const std::string& jpeg, const std::string& said)
{
    // Stays empty when the stream has no DRI segment, which the branches below treat differently:
    // an error for a stated interval, fine for "no restart markers".
    const std::vector<int> intervals = restart_intervals(jpeg);
    std::smatch match;
    // The comma straight after "MCU" or "MCUs" keeps row counts out: "restart every 7 MCUs,"
    // matches, "restart every 2 MCU rows," does not. A plain row count matches none of the three
    // branches, so its intervals are not compared here.
    if (std::regex_search(said, match, std::regex("restart every (\\d*) ?MCUs?,"))) {
        // "restart every MCU," has no digits, so the group matches empty and stands for 1;
        // std::stoi would throw on the empty string.
        const int interval = match[1].length() == 0 ? 1 : std::stoi(match[1]);
        // Without this the loop below would pass on a stream with no DRI at all. A failed ASSERT
        // returns from this helper alone; the calling test goes on.
        ASSERT_FALSE(intervals.empty()) << said;
        for (const int written : intervals)
            EXPECT_EQ(written, interval) << said;
    } else if (said.find("(at most 65535 MCUs)") != std::string::npos) {
        // For --restart=20000 on the 48-pixel-wide image, a luminance scan has 6 MCUs a row, and
        // 120000 is capped to 65535. An interleaved 4:2:0 scan has 3 a row, and its 60000 is
        // written as it is. Both kinds must be present.
        EXPECT_NE(std::find(intervals.begin(), intervals.end(), 65535), intervals.end()) << said;
        EXPECT_NE(std::find_if(intervals.begin(), intervals.end(), [](int i) { return i != 65535; }),
                  intervals.end())
            << said;
    } else if (said.find("no restart markers") != std::string::npos) {
        // An interval of 0 switches restarts off, so such a DRI agrees with the summary just as no
        // DRI does.
        for (const int written : intervals)
            EXPECT_EQ(written, 0) << said;
    }
}

struct SummaryCase {
    const char* name;
    char magic;  // of the 48x40 input image
    // May hold the placeholders of SummaryFiles; the test puts in the paths and adds --verbose and
    // the input file itself.
    std::vector<std::string> args;
    std::string said;  // the summary after "jfifenc: wrote N bytes: "
};

class VerboseSummary : public testing::TestWithParam<SummaryCase> {};

TEST_P(VerboseSummary, SaysWhatWasWritten)
{
    const SummaryCase& c = GetParam();
    const SummaryFiles files;
    const TempFile input(to_pnm(patterned_image(48, 40, pnm_channels(c.magic), 255), c.magic));
    std::vector<std::string> args = {"--verbose"};
    for (const std::string& arg : c.args)
        args.push_back(files.with_paths(arg));
    args.push_back(input.path());

    const ProgramResult result = run_jfifenc(args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // Looks for the argument as the case spells it, before the paths are put in. A case that
    // writes to a file must use exactly this form, or the JPEG is looked for on standard output.
    const bool to_file = std::find(c.args.begin(), c.args.end(), "--output={OUT}") != c.args.end();
    const std::string jpeg = to_file ? file_contents(files.out) : result.out;
    ASSERT_FALSE(jpeg.empty());
    const std::vector<std::string> lines = lines_of(result.err);
    ASSERT_FALSE(lines.empty());
    // Compares the last line alone, so warnings may come before it. The size is taken from the
    // JPEG actually received, which checks the reported count too.
    EXPECT_EQ(lines.back(),
              "jfifenc: wrote " + std::to_string(jpeg.size()) + " bytes: " + files.with_paths(c.said))
        << result.err;
    expect_restart_intervals_as_said(jpeg, c.said);

    // Without --verbose, nothing of it.
    args.erase(args.begin());
    // Runs with the same files, so a case with --output writes to the same path again; the first
    // JPEG is already in memory. Other messages may remain, hence the search for one word.
    const ProgramResult quiet = run_jfifenc(args);
    EXPECT_EQ(quiet.err.find("wrote"), std::string::npos) << quiet.err;
}

// Several cases pin down how values are normalized. Qualities are clamped to 1..100 and a repeated
// tail is dropped: 150,0,50,50 reads 100,1,50, and 80,80 reads 80. At quality 10 libjpeg scales
// tables by 500%, so entries from 52 up pass 255 and need 16 bits unless --baseline holds them
// down. With 6 MCUs a row, 10922 rows make 65532 MCUs and still fit, while one row more would make
// 65538. An empty --comment= still counts as a COM marker.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerboseSummary,
    testing::Values(
        SummaryCase{"Defaults", '6', {},
                    "baseline, quality 75, 4:2:0 (2x2,1x1,1x1), no restart markers, no markers added"},
        SummaryCase{"GreyProgressiveRowsCommentExif", '5',
                    {"--progressive", "--restart=2", "--comment=hello", "--exif={EXIF}"},
                    "progressive in 6 scans, quality 75, grey (1x1), restart every 2 MCU rows, markers COM Exif"},
        SummaryCase{"ArithmeticTablesQualityAboveAHundredIcc", '6',
                    {"--arithmetic", "--qtables={QTABLES}", "--quality=150", "--sample=1x1", "--restart=1b",
                     "--icc={ICC}"},
                    "arithmetic sequential, tables from {QTABLES} at quality 100, 4:4:4 (1x1,1x1,1x1), "
                    "restart every MCU, markers ICC"},
        SummaryCase{"TablesAsWritten", '6', {"--qtables={QTABLES}", "--restart=1"},
                    "baseline, tables from {QTABLES}, 4:2:0 (2x2,1x1,1x1), restart every MCU row, no markers added"},
        SummaryCase{"LowQualityWithoutBaseline", '6', {"--quality=10", "--sample=2x1", "--restart=7b"},
                    "extended sequential (16-bit tables), quality 10, 4:2:2 (2x1,1x1,1x1), restart every 7 MCUs, "
                    "no markers added"},
        SummaryCase{"LowQualityBaseline", '6', {"--quality=10", "--baseline", "--sample=1x2"},
                    "baseline, quality 10, 4:4:0 (1x2,1x1,1x1), no restart markers, no markers added"},
        SummaryCase{"GreyscaleOptimizedEveryMarker", '6',
                    {"--grayscale", "--optimize", "--comment=", "--exif={EXIF}", "--icc={ICC}"},
                    "baseline, quality 75, grey (1x1), no restart markers, markers COM Exif ICC"},
        SummaryCase{"ProgressiveArithmeticCustomSampling", '6',
                    {"--progressive", "--arithmetic", "--sample=2x1,1x2,1x1"},
                    "arithmetic progressive in 10 scans, quality 75, custom sampling (2x1,1x2,1x1), "
                    "no restart markers, no markers added"},
        SummaryCase{"XmpAlone", '5', {"--xmp={XMP}"},
                    "baseline, quality 75, grey (1x1), no restart markers, markers XMP"},
        SummaryCase{"EveryMarkerWithXmp", '6', {"--comment=c", "--exif={EXIF}", "--xmp={XMP}", "--icc={ICC}"},
                    "baseline, quality 75, 4:2:0 (2x2,1x1,1x1), no restart markers, markers COM Exif XMP ICC"},
        SummaryCase{"MetadataFromACamera", '6', {"--metadata={CAMERA}", "--icc={ICC}"},
                    "baseline, quality 75, 4:2:0 (2x2,1x1,1x1), no restart markers, markers Exif XMP ICC"},
        SummaryCase{"ExifOfLengthZeroAddsNone", '2', {"--exif={NOEXIF}", "--quality=0"},
                    "extended sequential (16-bit tables), quality 1, grey (1x1), no restart markers, "
                    "no markers added"},
        // 11000 rows of 6 MCUs pass the 65535 MCUs an interval can hold.
        SummaryCase{"RowsCappedAtTheMarkerLimit", '5', {"--restart=11000"},
                    "baseline, quality 75, grey (1x1), restart every 65535 MCUs, no markers added"},
        SummaryCase{"RowsJustBelowTheMarkerLimit", '5', {"--restart=10922"},
                    "baseline, quality 75, grey (1x1), restart every 10922 MCU rows, no markers added"},
        // The interleaved scans have rows of 3 MCUs, the luminance scans of 6.
        SummaryCase{"RowsCappedInSomeScans", '6', {"--progressive", "--restart=20000"},
                    "progressive in 10 scans, quality 75, 4:2:0 (2x2,1x1,1x1), "
                    "restart every 20000 MCU rows (at most 65535 MCUs), no markers added"},
        SummaryCase{"QualityPerSlot", '6', {"--quality=90,70"},
                    "baseline, quality 90,70, 4:2:0 (2x2,1x1,1x1), no restart markers, no markers added"},
        SummaryCase{"QualityPerSlotEveryComponentOnSlotOne", '6', {"--quality=90,70", "--qslots=1"},
                    "baseline, quality 90,70, 4:2:0 (2x2,1x1,1x1), no restart markers, no markers added"},
        SummaryCase{"QualityPerSlotAsTaken", '6', {"--quality=150,0,50,50"},
                    "extended sequential (16-bit tables), quality 100,1,50, 4:2:0 (2x2,1x1,1x1), "
                    "no restart markers, no markers added"},
        SummaryCase{"QualityListOfEqualNumbers", '6', {"--quality=80,80"},
                    "baseline, quality 80, 4:2:0 (2x2,1x1,1x1), no restart markers, no markers added"},
        SummaryCase{"TablesAtQualityPerSlot", '6', {"--qtables={QTABLES}", "--quality=60,40,40,40"},
                    "baseline, tables from {QTABLES} at quality 60,40, 4:2:0 (2x2,1x1,1x1), no restart markers, "
                    "no markers added"},
        SummaryCase{"ToAFile", '6', {"--sample=4x1", "--output={OUT}"},
                    "baseline, quality 75, 4:1:1 (4x1,1x1,1x1), no restart markers, no markers added"}),
    case_names::by_name);

// A --metadata JPEG with nothing to copy: the warning, then the summary, and status 2.
TEST(VerboseSummaryOfNothingCopied, SaysNoMarkersAdded)
{
    const SummaryFiles files;
    const TempFile input(to_pnm(patterned_image(48, 40, pnm_channels('5'), 255), '5'));
    const ProgramResult result = run_jfifenc({"--verbose", "--metadata=" + files.bare, input.path()});
    // Status 2 goes with a JPEG that was still written, as the byte count checked below shows.
    EXPECT_EQ(result.exit_status, 2) << result.err;
    const std::vector<std::string> lines = lines_of(result.err);
    // Must stop the test here: with fewer than two lines, the unsigned size() - 2 below would wrap
    // round to a huge index.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "jfifenc: Metadata file '" + files.bare +
                                           "' holds no Exif block, XMP packet or ICC profile; nothing copied from it");
    EXPECT_EQ(lines.back(), "jfifenc: wrote " + std::to_string(result.out.size()) +
                                " bytes: baseline, quality 75, grey (1x1), no restart markers, no markers added");
}

// Standard input a terminal: the image typed there (a plain PGM, then
// Ctrl-D) is converted after one notice, which a named file, or standard
// output on a terminal too (refused before anything is read), does without.
struct TerminalInputCase {
    const char* name;
    std::vector<std::string> args;  // "{IMAGE}": a file holding the image
    bool output_on_the_terminal;
    int status;
    // The whole of standard error, compared exactly; empty means that the program must say
    // nothing.
    std::string err;
};

class TerminalInput : public testing::TestWithParam<TerminalInputCase> {};

// A plain PGM is text, so it passes through a terminal's line editing unchanged. The final newline
// matters: Ctrl-D signals the end of input at the start of a line, whereas after unfinished text
// it just hands that text over.
const std::string typed_image = "P2\n2 2\n255\n0 64\n128 255\n";

TEST_P(TerminalInput, SaysSoOnceAndGoesOn)
{
    const TerminalInputCase& c = GetParam();
    const TempFile image(typed_image);
    std::vector<std::string> args;
    // Here the placeholder must be the entire argument, unlike in SummaryFiles::with_paths, which
    // also replaces it inside one.
    for (const std::string& arg : c.args)
        args.push_back(arg == "{IMAGE}" ? image.path() : arg);

    // Cooked mode is what gives Ctrl-D its meaning; to a raw terminal the 0x04 would be one more
    // byte of data.
    PseudoTerminal terminal(PseudoTerminal::Mode::cooked);
    // Typed ahead, before the program is started: the terminal holds the text until it is read.
    terminal.type(typed_image + "\x04");  // Ctrl-D on a line of its own: the end of the input
    LaunchHooks hooks;
    // Captures by reference, so terminal and c must outlive the run; both live to the end of the
    // test.
    hooks.in_child = [&] {
        dup2(terminal.side(), STDIN_FILENO);
        // With standard output on the terminal as well, the program is expected to refuse with
        // status 1.
        if (c.output_on_the_terminal)
            dup2(terminal.side(), STDOUT_FILENO);
    };
    // Turns a program that keeps waiting for input into a failed check instead of a stuck test
    // run.
    hooks.deadline_seconds = 30;
    const ProgramResult result = run_jfifenc(args, "", hooks);
    ASSERT_FALSE(result.hung) << "the program waited for more input";
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    // Equality, not a search, is what proves the notice comes once: a second copy or any further
    // message would fail.
    EXPECT_EQ(result.err, c.err);
    // The refused case leaves no JPEG to decode.
    if (c.status == 0) {
        const DecodedImage decoded = decode_jpeg(result.out);
        EXPECT_EQ(decoded.width, 2);
        EXPECT_EQ(decoded.height, 2);
    }
}

// Ends in a newline because it is compared with the complete error output, not with a split line.
const std::string terminal_notice =
    "jfifenc: reading a PNM image from the terminal; name a file, or end with Ctrl-D\n";

// Naming no file and naming "-" both read standard input and so give the notice. In FileNamed the
// terminal is still on standard input, which shows that the notice depends on reading from it and
// not on its being there.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalInput,
    testing::Values(
        TerminalInputCase{"NoFileNamed", {}, false, 0, terminal_notice},
        TerminalInputCase{"Dash", {"-"}, false, 0, terminal_notice},
        TerminalInputCase{"DashAfterAnOption", {"--quality=90", "-"}, false, 0, terminal_notice},
        TerminalInputCase{"FileNamed", {"{IMAGE}"}, false, 0, ""},
        TerminalInputCase{"OutputOnTheTerminalToo", {}, true, 1,
                          "jfifenc: standard output is a terminal; redirect it to a file or use --output=FILE\n"}),
    case_names::by_name);

}  // namespace
}  // namespace report_tests
