// One image in bands on several threads, through the built program: with
// --jobs=2, --jobs=4 or every core, the same JPEG bytes, the same standard
// error and the same exit status as on one thread (JFIFENC_THREADS=1), for
// images big enough to make bands at the program's own band size, good or
// with a fault in any band; with --output, a fault leaves nothing behind,
// and a write that fails ends the run as promptly as on one thread.
// The good JPEGs are also decoded, and their restart markers counted and
// their numbers checked, apart from any comparison.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/band_compressor.h"
#include "pipeline/bands.h"
#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/metadata_builder.h"
#include "support/pnm_builder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace bands_e2e_tests {

using case_names::PrintTo;

std::string encode(const TestImage& image, char magic)
{
    if (magic == '7')
        return to_pam(image, "RGB_ALPHA");
    return to_pnm(image, magic);
}

int channels_of(char magic)
{
    return magic == '7' ? 4 : pnm_channels(magic);
}

// The samples of a row the program hands to libjpeg: alpha is composited away.
size_t row_bytes(char magic, int width)
{
    return static_cast<size_t>(width) * (magic == '7' || magic == '3' || magic == '6' ? 3u : 1u);
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The runs compared: one thread, then bands on two, four and every core. The
// threaded runs set JFIFENC_THREADS to "", which the program ignores, so one
// left in the tests' environment does not turn bands off.
struct Runs {
    ProgramResult single;
    std::vector<ProgramResult> threaded;
};

const char* const kThreadOptions[] = {"--jobs=2", "--jobs=4", ""};

Runs run_all(const std::vector<std::string>& args)
{
    Runs runs;
    runs.single = run_jfifenc_with_threads("1", args);
    for (const char* jobs : kThreadOptions)
        runs.threaded.push_back(run_jfifenc_with_threads("", *jobs ? with({jobs}, args) : args));
    return runs;
}

void expect_same_as_single(const Runs& runs)
{
    for (size_t i = 0; i < runs.threaded.size(); ++i) {
        const ProgramResult& r = runs.threaded[i];
        SCOPED_TRACE(*kThreadOptions[i] ? kThreadOptions[i] : "every core");
        EXPECT_EQ(r.exit_status, runs.single.exit_status);
        EXPECT_EQ(r.err, runs.single.err);
        ASSERT_EQ(r.out.size(), runs.single.out.size());
        EXPECT_TRUE(r.out == runs.single.out) << "the JPEG bytes differ";
    }
}

// The numbers of the restart markers in the entropy-coded data, in order.
// The segments are walked by their lengths up to SOS, so that metadata
// holding marker-like bytes is not taken for data.
std::vector<int> restart_numbers(const std::string& jpeg)
{
    std::vector<int> numbers;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at + 1]) != 0xDA)
        at += 2 + (static_cast<size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
                   static_cast<unsigned char>(jpeg[at + 3]));
    if (at + 4 > jpeg.size()) {
        ADD_FAILURE() << "no SOS";
        return numbers;
    }
    at += 2 + (static_cast<size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
               static_cast<unsigned char>(jpeg[at + 3]));
    for (; at + 1 < jpeg.size(); ++at) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF)
            continue;
        const unsigned char code = static_cast<unsigned char>(jpeg[at + 1]);
        if (code == 0xD9)
            break;
        if (code >= 0xD0 && code <= 0xD7)
            numbers.push_back(code - 0xD0);
        ++at;  // the stuffed zero or the marker code
    }
    return numbers;
}

// The MCUs of a one-scan stream, from its frame header: an interleaved MCU
// covers 8 pixels per unit of the largest factors, a lone component's one block.
size_t mcu_count(const FrameHeader& frame)
{
    int widest = 1, tallest = 1;
    if (frame.components.size() > 1) {
        for (const FrameComponent& c : frame.components) {
            widest = std::max(widest, c.h);
            tallest = std::max(tallest, c.v);
        }
    }
    const size_t across = static_cast<size_t>((frame.width + 8 * widest - 1) / (8 * widest));
    const size_t down = static_cast<size_t>((frame.height + 8 * tallest - 1) / (8 * tallest));
    return across * down;
}

// A valid JPEG of the image's size, with every restart marker there and
// numbered 0..7 over and over.
void expect_whole_jpeg(const std::string& jpeg, int width, int height, int components)
{
    const DecodedImage decoded = decode_jpeg(jpeg);
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_EQ(decoded.components, components);
    const int interval = restart_interval(jpeg);
    const std::vector<int> numbers = restart_numbers(jpeg);
    if (interval <= 0) {
        EXPECT_TRUE(numbers.empty());
        return;
    }
    const size_t mcus = mcu_count(frame_header(jpeg));
    const size_t intervals = (mcus + static_cast<size_t>(interval) - 1) / static_cast<size_t>(interval);
    ASSERT_EQ(numbers.size(), intervals - 1);
    for (size_t k = 0; k < numbers.size(); ++k)
        ASSERT_EQ(numbers[k], static_cast<int>(k % 8)) << "restart marker " << k;
}

// ---------------------------------------------------------------------------
// Good images

// The rows of the program's bands for an image of these restart rows and
// row bytes, taller than one band; the images are made that many bands tall,
// whatever the program's band size.
unsigned band_rows_of(const RestartRows& rows, size_t row_bytes)
{
    return plan_bands(rows, 65500, row_bytes, BAND_BYTES).band_rows;
}

enum Metadata { none, exif_and_icc, large_exif_and_icc };

struct GoodCase {
    const char* name;
    char magic;  // '7': PAM with alpha
    int width;
    unsigned maxval;
    std::vector<std::string> args;
    RestartRows rows;    // worked out by hand from the args
    unsigned bands;      // the image is made this many bands tall,
    unsigned last_rows;  // the last of these rows (at most a band)
    bool banded = true;  // false: the intervals are not on MCU rows; rows only size the image
    Metadata metadata = none;
    bool grey_output = false;  // --grayscale
};

class BandsGoodE2e : public testing::TestWithParam<GoodCase> {};

TEST_P(BandsGoodE2e, SameAsOneThread)
{
    const GoodCase& c = GetParam();
    const size_t bytes = row_bytes(c.magic, c.width);
    const unsigned band_rows = band_rows_of(c.rows, bytes);
    ASSERT_GT(band_rows, 0u);
    const unsigned height = (c.bands - 1) * band_rows + std::min(c.last_rows, band_rows);
    if (c.banded) {
        const BandPlan plan = plan_bands(c.rows, height, bytes, BAND_BYTES);
        ASSERT_EQ(plan.band_count, c.bands);
        ASSERT_GE(plan.band_count, 2u);
    }

    const int rows = static_cast<int>(height);
    const TempFile input(encode(noise_image(c.width, rows, channels_of(c.magic), c.maxval, 3), c.magic));
    // Two segments of Exif and ICC data: over 64 KiB of headers when large,
    // so the frame header falls in the second write.
    const size_t exif_size = c.metadata == large_exif_and_icc ? 65000 : 3000;
    const size_t icc_size = c.metadata == large_exif_and_icc ? 20000 : 1500;
    const TempFile exif(exif_payload(exif_size), ".exif");
    const TempFile icc(icc_profile_bytes(icc_size), ".icc");
    std::vector<std::string> args = c.args;
    if (c.metadata != none)
        args = with(args, {"--exif=" + exif.path(), "--icc=" + icc.path()});
    args.push_back(input.path());

    const Runs runs = run_all(args);
    ASSERT_NE(runs.single.exit_status, 1) << runs.single.err;
    expect_same_as_single(runs);
    const bool grey = c.grey_output || (c.magic != '7' && pnm_channels(c.magic) == 1);
    expect_whole_jpeg(runs.single.out, c.width, rows, grey ? 1 : 3);
}

const std::vector<std::string> rows1 = {"--restart=1"};

INSTANTIATE_TEST_SUITE_P(
    Cases, BandsGoodE2e,
    testing::Values(
        GoodCase{"GreyTwoBands", '5', 700, 255, rows1, {8, 8}, 2, 45},
        GoodCase{"GreySevenRows", '5', 301, 255, {"--restart=7"}, {56, 8}, 2, 1},
        GoodCase{"Colour420OneRow", '6', 611, 255, rows1, {16, 16}, 3, 11},
        GoodCase{"Colour422TwoRows", '6', 500, 255, {"--sample=4:2:2", "--restart=2"}, {16, 8}, 3, 9},
        GoodCase{"Colour444SevenRows", '6', 333, 255, {"--sample=4:4:4", "--restart=7"}, {56, 8}, 4, 100},
        GoodCase{"Colour420TwoRowsOddSize", '6', 613, 255, {"--sample=4:2:0", "--restart=2"}, {32, 16}, 3, 37},
        // 611 columns: 39 MCUs of 16 a row.
        GoodCase{"BlocksWholeRows", '6', 611, 255, {"--restart=78b"}, {32, 16}, 3, 20},
        GoodCase{"BlocksOffTheRows", '6', 611, 255, {"--restart=77b"}, {32, 16}, 3, 20, false},
        GoodCase{"SixteenBands", '5', 1024, 255, rows1, {8, 8}, 16, 61},
        GoodCase{"Arithmetic", '6', 611, 255, {"--arithmetic", "--restart=1"}, {16, 16}, 3, 11},
        GoodCase{"ArithmeticGreySevenRows", '5', 301, 255, {"--arithmetic", "--restart=7"}, {56, 8}, 3, 57},
        // --adaptive quantizes each band's blocks as one thread does.
        GoodCase{"Adaptive", '6', 611, 255, {"--adaptive", "--arithmetic", "--restart=1"}, {16, 16}, 3, 11},
        GoodCase{"AdaptiveGreyQualityList", '5', 301, 255,
                 {"--adaptive", "--arithmetic", "--quality=90,40", "--restart=7"}, {56, 8}, 3, 57},
        // Huffman tables optimized for its coefficients keep the image on one thread.
        GoodCase{"AdaptiveHuffman", '6', 611, 255, {"--adaptive", "--restart=1"}, {16, 16}, 3, 11, false},
        GoodCase{"Comment", '6', 611, 255, {"--comment=bands side by side", "--restart=1"}, {16, 16}, 2, 16},
        GoodCase{"ExifAndIcc", '6', 611, 255, rows1, {16, 16}, 3, 11, true, exif_and_icc},
        GoodCase{"LargeExifAndIcc", '5', 700, 255, rows1, {8, 8}, 2, 45, true, large_exif_and_icc},
        GoodCase{"Verbose", '6', 611, 255, {"--verbose", "--restart=1"}, {16, 16}, 3, 11},
        GoodCase{"Progress", '6', 611, 255, {"--progress", "--restart=1"}, {16, 16}, 3, 11},
        GoodCase{"ProgressManyBands", '5', 1024, 255, {"--progress", "--restart=1"}, {8, 8}, 11, 3},
        GoodCase{"VerboseProgressArithmetic", '5', 700, 255,
                 {"--verbose", "--progress", "--arithmetic", "--restart=2"}, {16, 8}, 2, 45},
        // The rows hold three samples a pixel, the JPEG one.
        GoodCase{"GrayscaleFromColour", '6', 611, 255, {"--grayscale", "--restart=1"}, {8, 8}, 3, 5, true, none, true},
        GoodCase{"Maxval65535", '6', 400, 65535, rows1, {16, 16}, 2, 99},
        // Tables too coarse for baseline: libjpeg says so once.
        GoodCase{"QualityLow", '6', 611, 255, {"--quality=5", "--restart=1"}, {16, 16}, 3, 11},
        GoodCase{"QualityAndTables", '6', 611, 255,
                 {"--quality=85,40", "--qtables=" JFIFENC_SOURCE_DIR "/docs/examples/tables.txt", "--qslots=0,1,1",
                  "--dct=float", "--baseline", "--restart=1"},
                 {16, 16}, 3, 11},
        // Values of one digit: a small file for its samples.
        GoodCase{"PlainColour", '3', 400, 3, rows1, {16, 16}, 3, 40},
        GoodCase{"PamWithAlpha", '7', 611, 255, {"--background=#204080", "--restart=1"}, {16, 16}, 3, 11}),
    case_names::by_name);

// ---------------------------------------------------------------------------
// Faults

enum class Fault { cut, above_maxval, junk };

// The images the faults go in.
struct Fixture {
    char magic;
    int width;
    unsigned maxval;
    std::vector<std::string> args;
    RestartRows rows;  // worked out by hand from the args
    unsigned bands;    // the image is made this many bands tall,
    unsigned last_rows;  // the last of these rows

    int height() const
    {
        return static_cast<int>((bands - 1) * band_rows_of(rows, row_bytes(magic, width)) + last_rows);
    }
};

const Fixture colour_fixture{'6', 512, 255, {"--restart=1"}, {16, 16}, 5, 60};
// 16-row intervals of 8-row groups.
const Fixture grey_fixture{'5', 1000, 200, {"--restart=2"}, {16, 8}, 4, 77};
// Plain, one digit a value.
const Fixture plain_fixture{'3', 400, 3, {"--restart=1"}, {16, 16}, 3, 101};
// Over 64 KiB of metadata before the frame header.
const Fixture metadata_fixture{'6', 512, 255, {"--restart=1", "--comment=before the frame"}, {16, 16}, 3, 60};
const Fixture verbose_fixture{'6', 512, 255, {"--restart=1", "--verbose"}, {16, 16}, 3, 60};
const Fixture arithmetic_fixture{'6', 512, 255, {"--restart=1", "--arithmetic"}, {16, 16}, 4, 60};

enum class Place { first_row, first_band, band_start, after_band_start, middle_band, last_band, last_row };

struct FaultCase {
    const char* name;
    const Fixture* fixture;
    Fault fault;
    Place place;
    bool metadata = false;
};

int fault_row(const Fixture& f, const BandPlan& plan, Place place)
{
    const int band = static_cast<int>(plan.band_rows);
    const int last = static_cast<int>(plan.band_count - 1) * band;
    switch (place) {
    case Place::first_row:
        return 0;
    case Place::first_band:
        return band / 3;
    case Place::band_start:
        return band;
    case Place::after_band_start:
        return band + static_cast<int>(plan.group_rows);
    case Place::middle_band:
        return static_cast<int>(plan.band_count / 2) * band + band / 2 + 5;
    case Place::last_band:
        return last + (f.height() - last) / 2;
    case Place::last_row:
        return f.height() - 1;
    }
    return 0;
}

std::string damaged(const Fixture& f, Fault fault, int row)
{
    TestImage image = noise_image(f.width, f.height(), pnm_channels(f.magic), f.maxval, 11);
    const size_t row_samples = static_cast<size_t>(f.width) * static_cast<size_t>(pnm_channels(f.magic));
    if (fault == Fault::above_maxval)
        image.samples[static_cast<size_t>(row) * row_samples + row_samples - 1] = f.maxval + 1;
    std::string pnm = to_pnm(image, f.magic);
    if (fault == Fault::cut) {
        // A raw file, cut in the middle of the row.
        const size_t row_size = row_samples * (f.maxval > 255 ? 2 : 1);
        pnm.resize(pnm.size() - static_cast<size_t>(f.height() - row) * row_size + row_size / 3);
    } else if (fault == Fault::junk) {
        // Plain rows are one a line: a letter in place of a space in the row.
        size_t at = 0;
        for (int line = 0; line < 3 + row; ++line)
            at = pnm.find('\n', at) + 1;
        pnm[pnm.find(' ', at + 40)] = '%';
    }
    return pnm;
}

class BandsFaultE2e : public testing::TestWithParam<FaultCase> {};

TEST_P(BandsFaultE2e, SameAsOneThreadAndNothingLeft)
{
    const FaultCase& c = GetParam();
    const Fixture& f = *c.fixture;
    const BandPlan plan = plan_bands(f.rows, static_cast<unsigned>(f.height()), row_bytes(f.magic, f.width), BAND_BYTES);
    ASSERT_EQ(plan.band_count, f.bands);
    ASSERT_GE(plan.band_count, 3u) << "a first, a middle and a last band";
    const int row = fault_row(f, plan, c.place);

    const TempFile input(damaged(f, c.fault, row));
    const TempFile exif(exif_payload(60000), ".exif");
    const TempFile icc(icc_profile_bytes(10000), ".icc");
    std::vector<std::string> args = f.args;
    if (c.metadata)
        args = with(args, {"--exif=" + exif.path(), "--icc=" + icc.path()});

    const Runs runs = run_all(with(args, {input.path()}));
    ASSERT_EQ(runs.single.exit_status, 1) << runs.single.err;
    // The fault is met where it was put, and its message ends standard error.
    const std::string where = c.fault == Fault::cut ? "in row " + std::to_string(row) : "row " + std::to_string(row) + ",";
    const std::string last_line = runs.single.err.substr(runs.single.err.rfind('\n', runs.single.err.size() - 2) + 1);
    EXPECT_NE(last_line.find(where), std::string::npos) << runs.single.err;
    // A fault past the first band comes after some of the JPEG was written.
    if (c.place == Place::middle_band || c.place == Place::last_band || c.place == Place::last_row) {
        EXPECT_GT(runs.single.out.size(), 0u);
    }
    expect_same_as_single(runs);

    // With --output, nothing at all: neither the JPEG nor a temporary.
    for (const char* threads : {"1", ""}) {
        SCOPED_TRACE(*threads ? "one thread" : "bands");
        const TempDir dir;
        const ProgramResult r =
            run_jfifenc_with_threads(threads, with(args, {"--jobs=4", "--output=" + dir.file("out.jpg"), input.path()}));
        EXPECT_EQ(r.exit_status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BandsFaultE2e,
    testing::Values(
        FaultCase{"CutFirstRow", &colour_fixture, Fault::cut, Place::first_row},
        FaultCase{"CutFirstBand", &colour_fixture, Fault::cut, Place::first_band},
        FaultCase{"CutBandStart", &colour_fixture, Fault::cut, Place::band_start},
        FaultCase{"CutAfterBandStart", &colour_fixture, Fault::cut, Place::after_band_start},
        FaultCase{"CutMiddleBand", &colour_fixture, Fault::cut, Place::middle_band},
        FaultCase{"CutLastBand", &colour_fixture, Fault::cut, Place::last_band},
        FaultCase{"CutLastRow", &colour_fixture, Fault::cut, Place::last_row},
        FaultCase{"AboveMaxvalFirstBand", &grey_fixture, Fault::above_maxval, Place::first_band},
        FaultCase{"AboveMaxvalBandStart", &grey_fixture, Fault::above_maxval, Place::band_start},
        FaultCase{"AboveMaxvalMiddleBand", &grey_fixture, Fault::above_maxval, Place::middle_band},
        FaultCase{"AboveMaxvalLastBand", &grey_fixture, Fault::above_maxval, Place::last_band},
        FaultCase{"PlainJunkFirstBand", &plain_fixture, Fault::junk, Place::first_band},
        FaultCase{"PlainJunkMiddleBand", &plain_fixture, Fault::junk, Place::middle_band},
        FaultCase{"PlainJunkLastBand", &plain_fixture, Fault::junk, Place::last_band},
        FaultCase{"PlainAboveMaxvalAfterBandStart", &plain_fixture, Fault::above_maxval, Place::after_band_start},
        FaultCase{"MetadataCutFirstRow", &metadata_fixture, Fault::cut, Place::first_row, true},
        FaultCase{"MetadataCutFirstBand", &metadata_fixture, Fault::cut, Place::first_band, true},
        FaultCase{"MetadataCutMiddleBand", &metadata_fixture, Fault::cut, Place::middle_band, true},
        FaultCase{"VerboseCutMiddleBand", &verbose_fixture, Fault::cut, Place::middle_band},
        FaultCase{"ArithmeticCutMiddleBand", &arithmetic_fixture, Fault::cut, Place::middle_band},
        FaultCase{"ArithmeticCutLastBand", &arithmetic_fixture, Fault::cut, Place::last_band}),
    case_names::by_name);

// --progress and a fault: the lines for the rows of the faulted band read
// before the fault are shown on one thread, so in bands too, before the
// fault's message. The fault goes a few rows after the row a tenth is shown
// at, in the same band.
struct ProgressFaultCase {
    const char* name;
    char magic;
    int width;
    unsigned maxval;
    const char* restart;
    RestartRows rows;  // worked out by hand from the restart
    unsigned bands;    // the image is made this many bands tall
    bool cut;          // else a sample above maxval
    unsigned past;     // rows from the one a tenth is shown at to the fault
};

class BandsFaultProgressE2e : public testing::TestWithParam<ProgressFaultCase> {};

TEST_P(BandsFaultProgressE2e, SameLinesAsOneThread)
{
    const ProgressFaultCase& c = GetParam();
    const size_t row_samples = static_cast<size_t>(c.width) * static_cast<size_t>(pnm_channels(c.magic));
    const unsigned band_rows = band_rows_of(c.rows, row_samples);
    ASSERT_GT(band_rows, 0u);
    const unsigned height = c.bands * band_rows;
    int fault = -1;
    for (unsigned tenth = 1; tenth < 10 && fault < 0; ++tenth) {
        const unsigned shown_at = (height * tenth + 9) / 10;  // the first row at tenth x 10%
        const unsigned row = shown_at + c.past;
        if (shown_at >= band_rows && shown_at / band_rows == row / band_rows)
            fault = static_cast<int>(row);
    }
    ASSERT_GE(fault, 0);

    TestImage image = noise_image(c.width, static_cast<int>(height), pnm_channels(c.magic), c.maxval, 5);
    if (!c.cut)
        image.samples[static_cast<size_t>(fault) * row_samples] = c.maxval + 1;
    std::string pnm = to_pnm(image, c.magic);
    if (c.cut)
        pnm.resize(pnm.size() - (height - static_cast<unsigned>(fault)) * row_samples + 3);
    const TempFile input(pnm);

    const Runs runs = run_all({"--progress", c.restart, input.path()});
    ASSERT_EQ(runs.single.exit_status, 1) << runs.single.err;
    EXPECT_NE(runs.single.err.find("row " + std::to_string(fault)), std::string::npos) << runs.single.err;
    // The tenth reached in the faulted band is among the lines.
    const unsigned tenth = static_cast<unsigned>(fault - static_cast<int>(c.past)) * 10 / height * 10;
    EXPECT_NE(runs.single.err.find(": " + std::to_string(tenth) + "%\n"), std::string::npos) << runs.single.err;
    expect_same_as_single(runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BandsFaultProgressE2e,
    testing::Values(ProgressFaultCase{"CutColour", '6', 700, 255, "--restart=1", {16, 16}, 10, true, 5},
                    ProgressFaultCase{"CutColourNextRow", '6', 700, 255, "--restart=1", {16, 16}, 10, true, 1},
                    ProgressFaultCase{"AboveMaxvalGrey", '5', 900, 200, "--restart=2", {16, 8}, 6, false, 3}),
    case_names::by_name);

// A write that fails (--output=/dev/full, a device, is written in place) ends
// the run after the progress lines one thread shows before its failed write:
// those of the rows it had before the output's first full 64 KiB.
struct WriteErrorCase {
    const char* name;
    int width;
    int height;
    int smooth_rows;  // the rows before the noise
    const char* sample;
    const char* restart;
};

class BandsWriteErrorE2e : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(BandsWriteErrorE2e, SameLinesAsOneThread)
{
    const WriteErrorCase& c = GetParam();
    // Smooth rows, which compress to little, then noise: the first 64 KiB of
    // output, and the failed write, come soon after 20%, inside a band whose
    // rows reached 20% before the data that fail to go out.
    TestImage image = noise_image(c.width, c.height, 3, 255, 7);
    const size_t smooth = static_cast<size_t>(c.width) * 3 * static_cast<size_t>(c.smooth_rows);
    for (size_t i = 0; i < smooth; ++i)
        image.samples[i] = static_cast<unsigned>(i / 3 / static_cast<size_t>(c.width)) % 256;
    const TempFile input(to_pnm(image, '6'));
    const Runs runs = run_all({"--progress", c.sample, c.restart, "--output=/dev/full", input.path()});
    ASSERT_EQ(runs.single.exit_status, 1) << runs.single.err;
    const std::vector<std::string> lines = lines_of(runs.single.err);
    ASSERT_GE(lines.size(), 3u) << "no 20% before the failed write: the case does not bite";
    EXPECT_EQ(lines[lines.size() - 2], "jfifenc: 20%") << runs.single.err;
    EXPECT_NE(lines.back().find("No space left on device"), std::string::npos) << runs.single.err;
    expect_same_as_single(runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BandsWriteErrorE2e,
    testing::Values(WriteErrorCase{"Colour444TwoRows", 1000, 1000, 190, "--sample=4:4:4", "--restart=2"},
                    WriteErrorCase{"Colour420OneRow", 1200, 1600, 305, "--sample=4:2:0", "--restart=1"}),
    case_names::by_name);

// The input stalls (its writer holds it open and sends nothing) while the
// output fails: the run ends at once, as on one thread, instead of waiting
// for the band a thread is reading.
TEST(BandsStalledInputE2e, FailedWriteEndsTheRunAtOnce)
{
    const std::string pnm = to_pnm(noise_image(1000, 1000, 3, 255, 9), '6');
    // The first band and half the second: a thread waits for the rest of the
    // second while the first, well over 64 KiB of JPEG, fails to go out.
    const size_t row = 1000 * 3;
    const unsigned band_rows = plan_bands(RestartRows{8, 8}, 1000, row, BAND_BYTES).band_rows;
    ASSERT_GT(band_rows, 0u);
    const size_t sent_part = pnm.size() - 1000 * row + band_rows * row * 3 / 2;
    // A pipe, as in a shell pipeline; the writing thread's writes after the
    // program has gone fail with EPIPE instead of ending the test process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGPIPE, &ignore, &previous);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread writer([&] {
        for (size_t at = 0; at < sent_part;) {
            const ssize_t n = write(ends[1], pnm.data() + at, sent_part - at);
            if (n <= 0)
                break;  // the program has gone
            at += static_cast<size_t>(n);
        }
        std::unique_lock<std::mutex> hold(lock);
        finished.wait_for(hold, std::chrono::seconds(20), [&] { return done; });
        close(ends[1]);
    });
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result =
        run_program_reading(
        jfifenc_command({"--jobs=4", "--restart=1", "--sample=4:4:4", "--quality=95", "--output=/dev/full"}), ends[0]);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    close(ends[0]);
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    finished.notify_all();
    writer.join();
    sigaction(SIGPIPE, &previous, nullptr);

    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_LT(elapsed, std::chrono::seconds(5)) << "the run waited for the stalled input";
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
}

}  // namespace bands_e2e_tests
