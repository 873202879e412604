// The converter end to end: every input format, every basic option, the
// reports and the exit status.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jerror.h>

#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/pnm_builder.h"
#include "support/reference_encoder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

struct FormatCase {
    const char* name;
    // The digit after 'P' in the file's first two bytes: 1 to 3 are the plain text formats, 4 to 6
    // the raw ones.
    char magic;
    int channels;
    // The sample value that stands for full brightness. Above 255 the raw formats store two bytes
    // per sample, which the 1023 and 65535 cases exercise.
    unsigned maxval;
};

class EveryFormat : public testing::TestWithParam<FormatCase> {};

// The JPEG must be byte for byte what libjpeg makes of the independently
// rescaled samples: any wrong, swapped or shifted sample changes it.
TEST_P(EveryFormat, MatchesLibjpegOnRescaledSamples)
{
    const FormatCase& c = GetParam();
    // Neither 13 nor 7 is a multiple of 8, so edge blocks need padding, and a raw bitmap row takes
    // two bytes with three unused bits.
    const TestImage image = patterned_image(13, 7, c.channels, c.maxval);
    const TempFile input(to_pnm(image, c.magic));

    const ProgramResult result = run_jfifenc({input.path()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Compares the complete files, so the program's default settings must agree with the reference
    // encoder's as well as the samples.
    EXPECT_EQ(result.out, reference_jpeg(rescaled_to_8_bits(image)));

    const FrameHeader frame = frame_header(result.out);
    // 0xC0 is the baseline frame marker, expected because no coding option is given.
    EXPECT_EQ(frame.marker, 0xC0);
    EXPECT_EQ(frame.width, 13);
    EXPECT_EQ(frame.height, 7);
    EXPECT_EQ(frame.components.size(), static_cast<size_t>(c.channels));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EveryFormat,
    testing::Values(FormatCase{"PlainBitmap", '1', 1, 1}, FormatCase{"PlainGraymap", '2', 1, 15},
                    FormatCase{"PlainPixmap", '3', 3, 1000}, FormatCase{"RawBitmap", '4', 1, 1},
                    FormatCase{"RawGraymap", '5', 1, 255}, FormatCase{"RawPixmap", '6', 3, 255},
                    FormatCase{"RawGraymap16", '5', 1, 65535},
                    FormatCase{"RawPixmap16", '6', 3, 65535},
                    FormatCase{"RawPixmap1023", '6', 3, 1023},
                    FormatCase{"RawPixmap3", '6', 3, 3}),
    case_names::by_name);

TEST(Conversion, GreyLevelsAt255PassUnchanged)
{
    // At quality 100 with a flat 8x8 block per grey level, decoding returns
    // the levels exactly.
    TestImage image{16, 8, 1, 255, {}};
    // Columns 0 to 7 hold 37 and columns 8 to 15 hold 201, so the edge between the levels falls
    // exactly between two blocks.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            image.samples.push_back(x < 8 ? 37 : 201);
    const TempFile input(to_pnm(image, '5'));
    const ProgramResult result = run_jfifenc({"--quality=100", input.path()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const DecodedImage decoded = decode_jpeg(result.out);
    ASSERT_EQ(decoded.samples.size(), 128u);
    EXPECT_EQ(decoded.samples[0], 37);
    // Index 15 ends the first row and 127 = 7 * 16 + 15 ends the last, so the right half is
    // checked at the top and the bottom.
    EXPECT_EQ(decoded.samples[15], 201);
    EXPECT_EQ(decoded.samples[127], 201);
}

// In the test image 1 is full brightness, but in a bitmap file a set bit means black. A reader
// that did not invert the bits would swap the two halves.
TEST(Conversion, BitmapBecomesBlackAndWhite)
{
    TestImage image{16, 8, 1, 1, {}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            image.samples.push_back(x < 8 ? 1 : 0);  // white left half, black right
    const TempFile input(to_pnm(image, '4'));
    const ProgramResult result = run_jfifenc({"--quality=100", input.path()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const DecodedImage decoded = decode_jpeg(result.out);
    // With a single component the index of a sample is the index of its pixel, which the next two
    // checks rely on.
    ASSERT_EQ(decoded.components, 1);
    EXPECT_EQ(decoded.samples[0], 255);
    EXPECT_EQ(decoded.samples[15], 0);
}

TEST(Conversion, StandardInputByDefaultAndByDash)
{
    const TestImage image = patterned_image(5, 3, 3, 255);
    const std::string pnm = to_pnm(image, '6');
    const std::string expected = reference_jpeg(rescaled_to_8_bits(image));
    // No file argument and a lone "-" must both read standard input and give the same bytes.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-"}}) {
        const ProgramResult result = run_jfifenc(args, pnm);
        ASSERT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, expected);
    }
}

// The two images differ in size, format and channel count, so any trace of the second one in the
// output would break the comparison.
TEST(Conversion, OnlyTheFirstImageOfAStreamIsConverted)
{
    const TestImage first = patterned_image(5, 3, 1, 255);
    const TestImage second = patterned_image(9, 9, 3, 255);
    const ProgramResult result = run_jfifenc({}, to_pnm(first, '5') + to_pnm(second, '6'));
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, reference_jpeg(rescaled_to_8_bits(first)));
}

struct CodingOptionCase {
    const char* name;
    std::vector<std::string> args;
    // Makes the equivalent setting directly on the reference compressor; it has to describe the
    // same effect as args.
    std::function<void(j_compress_ptr)> adjust;
};

class CompressionOption : public testing::TestWithParam<CodingOptionCase> {};

// Each option must have exactly the effect of the matching libjpeg setting.
TEST_P(CompressionOption, MatchesLibjpegWithTheSameSetting)
{
    const CodingOptionCase& c = GetParam();
    const TestImage image = patterned_image(21, 11, 3, 255);
    const TempFile input(to_pnm(image, '6'));
    // The parameter is const and shared, so the input path is added to a copy.
    std::vector<std::string> args = c.args;
    args.push_back(input.path());
    const ProgramResult result = run_jfifenc(args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, reference_jpeg(rescaled_to_8_bits(image), c.adjust));
}

// The last argument of jpeg_set_quality is TRUE only in the case with --baseline, where it caps
// table entries at 255. At quality 5 the standard tables are scaled tenfold, so an entry of 99
// would be 990 and the cap makes a real difference. The Quality 1000 case expects the same file as
// 100, and "-quality 20" covers a single dash with a separate value.
INSTANTIATE_TEST_SUITE_P(
    Options, CompressionOption,
    testing::Values(
        CodingOptionCase{"Quality", {"--quality=90"}, [](j_compress_ptr i) { jpeg_set_quality(i, 90, FALSE); }},
        CodingOptionCase{"QualityOneDash", {"-quality", "20"},
                         [](j_compress_ptr i) { jpeg_set_quality(i, 20, FALSE); }},
        CodingOptionCase{"QualityBaseline", {"--quality=5", "--baseline"},
                         [](j_compress_ptr i) { jpeg_set_quality(i, 5, TRUE); }},
        CodingOptionCase{"Progressive", {"--progressive"},
                         [](j_compress_ptr i) { jpeg_simple_progression(i); }},
        CodingOptionCase{"Arithmetic", {"--arithmetic"}, [](j_compress_ptr i) { i->arith_code = TRUE; }},
        CodingOptionCase{"DctFast", {"--dct=fast"}, [](j_compress_ptr i) { i->dct_method = JDCT_IFAST; }},
        CodingOptionCase{"DctFloat", {"--dct", "float"},
                         [](j_compress_ptr i) { i->dct_method = JDCT_FLOAT; }},
        CodingOptionCase{"Grayscale", {"--grayscale"},
                         [](j_compress_ptr i) { jpeg_set_colorspace(i, JCS_GRAYSCALE); }},
        CodingOptionCase{"Optimize", {"--optimize"}, [](j_compress_ptr i) { i->optimize_coding = TRUE; }},
        CodingOptionCase{"Smooth", {"--smooth=40"}, [](j_compress_ptr i) { i->smoothing_factor = 40; }},
        CodingOptionCase{"QualityOutOfRangeIsClamped", {"--quality=1000"},
                         [](j_compress_ptr i) { jpeg_set_quality(i, 100, FALSE); }}),
    case_names::by_name);

TEST(Conversion, FrameTypeFollowsCodingOptions)
{
    const TempFile input(to_pnm(patterned_image(9, 9, 3, 255), '6'));
    struct Case {
        std::vector<std::string> args;
        int marker;
    };
    // The two options combine: 0xC0 is sequential Huffman, 0xC2 progressive Huffman, 0xC9
    // sequential arithmetic and 0xCA progressive arithmetic.
    for (const Case& c : {Case{{}, 0xC0}, Case{{"--progressive"}, 0xC2},
                          Case{{"--arithmetic"}, 0xC9}, Case{{"--progressive", "--arithmetic"}, 0xCA}}) {
        std::vector<std::string> args = c.args;
        args.push_back(input.path());
        const ProgramResult result = run_jfifenc(args);
        ASSERT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(frame_header(result.out).marker, c.marker);
    }
}

// Quality 2 scales the standard tables by 5000 / 2 = 2500 percent, so the luminance entry 121
// becomes 3025, far above what a baseline file's 8-bit tables can hold.
TEST(Conversion, BaselineLimitsTableValues)
{
    const TempFile input(to_pnm(patterned_image(9, 9, 1, 255), '5'));
    // Takes the maximum over all tables in the stream; a stream without tables would give 0 and
    // fail both checks below.
    auto largest = [](const std::string& jpeg) {
        int most = 0;
        for (const auto& t : quant_tables(jpeg))
            for (int v : t.values_zigzag)
                most = std::max(most, v);
        return most;
    };
    const ProgramResult free_run = run_jfifenc({"--quality=2", input.path()});
    const ProgramResult baseline = run_jfifenc({"--quality=2", "--baseline", input.path()});
    ASSERT_EQ(free_run.exit_status, 0) << free_run.err;
    ASSERT_EQ(baseline.exit_status, 0) << baseline.err;
    // Shows first that the unlimited run exceeds 255, otherwise the next check would prove
    // nothing. With --baseline the maximum is exactly 255, because larger entries are cut to it.
    EXPECT_GT(largest(free_run.out), 255);
    EXPECT_EQ(largest(baseline.out), 255);
}

// A grey input already has one component, so the option must leave every byte the same. It is
// spelt --greyscale here, which covers the second spelling.
TEST(Conversion, GrayscaleOnGreyInputChangesNothing)
{
    const TempFile input(to_pnm(patterned_image(9, 9, 1, 255), '5'));
    const ProgramResult plain = run_jfifenc({input.path()});
    const ProgramResult grey = run_jfifenc({"--greyscale", input.path()});
    ASSERT_EQ(plain.exit_status, 0);
    EXPECT_EQ(plain.out, grey.out);
}

TEST(Conversion, MemoryLimitReachesLibjpeg)
{
    // A progressive image needs a whole-image buffer, which a limit of one
    // thousand bytes cannot hold: the message names it (libjpeg would ask
    // for a backing store, which this build has not).
    const TempFile input(to_pnm(patterned_image(64, 64, 3, 255), '6'));
    const ProgramResult limited = run_jfifenc({"--maxmemory=1", "--progressive", input.path()});
    EXPECT_EQ(limited.exit_status, 1);
    EXPECT_NE(limited.err.find("the whole-image buffer that --progressive needs"), std::string::npos) << limited.err;
    // The same image and options succeed with a larger limit, so the failure above comes from the
    // limit and not from --progressive.
    EXPECT_EQ(run_jfifenc({"--maxmemory=20m", "--progressive", input.path()}).exit_status, 0);
}

// Each of the two options works alone, as the option cases above show; only the pair is refused.
// The message is libjpeg's own text behind the program's prefix.
TEST(Conversion, IncompatibleCodingEndsWithLibjpegsMessage)
{
    const TempFile input(to_pnm(patterned_image(9, 9, 3, 255), '6'));
    const ProgramResult result = run_jfifenc({"--arithmetic", "--optimize", input.path()});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jfifenc: Requested features are incompatible\n");
}

// Only the start of the report is fixed, so further lines may follow. The header line gives the
// maxval from the file, 1023, and not the 255 that samples are rescaled to.
TEST(Reports, VerbosePrintsHeaderAndScanScriptButNoRows)
{
    const TempFile input(to_pnm(patterned_image(13, 7, 3, 1023), '6'));
    const ProgramResult result = run_jfifenc({"--verbose", input.path()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(result.err.starts_with(
        "jfifenc: Input file has format P6.\n"
        "It has 7 rows of 13 columns of pixels with max sample value of 1023.\n"
        "jfifenc: No scan script is being used\n"))
        << result.err;
    EXPECT_EQ(result.err.find("Converting Row"), std::string::npos);
}

// Rows are counted from 0, so an image three pixels high reports rows 0 to 2, and a Row 3 would
// mean one too many.
TEST(Reports, TraceLevelTwoReportsEveryRow)
{
    const TempFile input(to_pnm(patterned_image(4, 3, 1, 255), '2'));
    const ProgramResult result = run_jfifenc({"--tracelevel=2", input.path()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.err.find("jfifenc: Converting Row 0...\njfifenc: Done.\n"
                              "jfifenc: Converting Row 1...\njfifenc: Done.\n"
                              "jfifenc: Converting Row 2...\njfifenc: Done.\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("Converting Row 3"), std::string::npos);
}

TEST(Failures, MissingInputFileIsNamed)
{
    const ProgramResult result = run_jfifenc({"/nonexistent/picture.ppm"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("/nonexistent/picture.ppm"), std::string::npos) << result.err;
    // The system's own reason must appear along with the path.
    EXPECT_NE(result.err.find("No such file or directory"), std::string::npos) << result.err;
}

// The exact message shows that the arguments were checked first: had the program begun opening
// files in order, it would have met a.ppm before the fault with "-".
TEST(Failures, CommandLineFaultsStopBeforeReading)
{
    const ProgramResult result = run_jfifenc({"a.ppm", "-"}, "P5\n1 1\n255\n\x80");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jfifenc: standard input ('-') cannot be one of several images\n");
    EXPECT_EQ(result.out, "");
}

// Refused right after the header, naming the input, before libjpeg starts.
TEST(Failures, ImageTooLargeForJpegIsRefusedNamingTheInput)
{
    // The input ends after the header, so a program that went on to read pixels would complain
    // about missing data instead of the width.
    const ProgramResult result = run_jfifenc({}, "P5\n70000 1\n255\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jfifenc: standard input: width 70000 is above the JPEG limit of 65500\n");
    EXPECT_EQ(result.out, "");
}

TEST(Help, HelpAndVersionExitZero)
{
    const ProgramResult help = run_jfifenc({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    // Checks only that each name occurs somewhere in the help text; the message names the missing
    // option on failure.
    for (const char* option : {"--quality", "--baseline", "--progressive", "--arithmetic", "--dct",
                               "--grayscale", "--maxmemory", "--tracelevel", "--qslots", "--qtables",
                               "--sample", "--scans", "--smooth", "--optimize", "--restart",
                               "--comment", "--exif", "--verbose"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // The version text must name libjpeg as well as the program, and both --help and --version
    // write to standard output without needing an image.
    const ProgramResult version = run_jfifenc({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_NE(version.out.find("jfifenc"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("libjpeg"), std::string::npos) << version.out;
}

}  // namespace
