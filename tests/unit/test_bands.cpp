// One image in many bands, in process: convert_image on several threads with
// bands of a single unit each (so even a small image makes dozens) writes
// the bytes, the messages and the status a run on one thread does, for every
// set-up bands are used with, for those they must not be used with, and for
// inputs whose fault falls anywhere among the bands.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compressor/conversion_options.h"
#include "compressor/destination.h"
#include "compressor/guarded_calls.h"
#include "pipeline/bands.h"
#include "driver/conversion.h"
#include "support/case_names.h"
#include "support/pnm_builder.h"
#include "support/temp_files.h"
#include "toolkit/messages.h"
#include "toolkit/pnm_reader.h"
#include "support/memory_sink.h"

namespace bands_tests {

using case_names::PrintTo;

// What one conversion left behind.
struct Converted {
    std::vector<unsigned char> bytes;  // all the sink received
    std::string messages;
    std::string summary;
    int status = -1;
    bool failed = false;  // ended by ConversionFailed
    unsigned bands = 0;
};

Converted convert(const ConversionOptions& options, const std::string& pnm, ImageThreads threads)
{
    Converted run;
    MessageLog log;
    log.gather = true;
    log.input_name = "image.pnm";
    MessageScope scope(log);
    const FilePtr stream = memory_stream(pnm);
    PnmReader reader;
    if (const std::optional<PnmFault> fault = pnm_reader_open(reader, stream.get(), options.background)) {
        ADD_FAILURE() << "the test image's header: " << fault->message;
        return run;
    }
    jpeg_compress_struct compressor{};
    ConversionErrors errors{};
    const OutputSink sink{append_to_memory, &run.bytes, "memory"};
    run.bands = 12345;  // must be overwritten
    threads.bands = &run.bands;
    try {
        run.status = convert_image(options, reader, &compressor, &errors, &sink, &run.summary, threads);
    } catch (const ConversionFailed&) {
        run.status = 1;
        run.failed = true;
    }
    jpeg_destroy_compress(&compressor);
    run.messages = log.gathered;
    return run;
}

std::string encode(const TestImage& image, char magic)
{
    if (magic == '7')
        return to_pam(image, image.channels == 4 ? "RGB_ALPHA" : "GRAYSCALE_ALPHA");
    return to_pnm(image, magic);
}

int channels_of(char magic, bool alpha)
{
    if (magic == '7')
        return alpha ? 4 : 2;
    return pnm_channels(magic);
}

void expect_same(const Converted& banded, const Converted& single)
{
    EXPECT_EQ(banded.status, single.status);
    EXPECT_EQ(banded.failed, single.failed);
    EXPECT_EQ(banded.messages, single.messages);
    EXPECT_EQ(banded.summary, single.summary);
    ASSERT_EQ(banded.bytes.size(), single.bytes.size());
    EXPECT_TRUE(banded.bytes == single.bytes) << "the JPEG bytes differ";
}

// ---------------------------------------------------------------------------
// Good images

struct GoodCase {
    const char* name;
    char magic;   // '1'..'6', or '7' for PAM with alpha
    bool alpha;   // PAM: colour with alpha, else grey with alpha
    int width, height;
    unsigned maxval;
    void (*adjust)(ConversionOptions&);  // restart and the rest
    unsigned band_rows;  // the rows of a one-unit band, worked out by hand; 0: bands must not be used
    unsigned threads = 4;
};

void rows1(ConversionOptions& o) { o.restart_kind = RESTART_IN_ROWS; o.restart_count = 1; }
void rows2(ConversionOptions& o) { o.restart_kind = RESTART_IN_ROWS; o.restart_count = 2; }
void rows7(ConversionOptions& o) { o.restart_kind = RESTART_IN_ROWS; o.restart_count = 7; }
void s420_rows1(ConversionOptions& o) { rows1(o); o.sample_spec = "4:2:0"; }
void s422_rows1(ConversionOptions& o) { rows1(o); o.sample_spec = "4:2:2"; }
void s444_rows1(ConversionOptions& o) { rows1(o); o.sample_spec = "4:4:4"; }
void s444_rows2(ConversionOptions& o) { rows2(o); o.sample_spec = "4:4:4"; }
void s422_rows7(ConversionOptions& o) { rows7(o); o.sample_spec = "4:2:2"; }
void s411_rows1(ConversionOptions& o) { rows1(o); o.sample_spec = "4:1:1"; }
void s440_rows1(ConversionOptions& o) { rows1(o); o.sample_spec = "4:4:0"; }
void mixed_rows1(ConversionOptions& o) { rows1(o); o.sample_spec = "2x2,2x1,1x2"; }
void tall_grey_rows1(ConversionOptions& o) { rows1(o); o.sample_spec = "2x2"; }
// 101 columns: 7 MCUs a row at 4:2:0, 13 in grey.
void blocks_3_rows_420(ConversionOptions& o) { o.restart_kind = RESTART_IN_BLOCKS; o.restart_count = 3 * 7; }
void blocks_off_rows_420(ConversionOptions& o) { o.restart_kind = RESTART_IN_BLOCKS; o.restart_count = 3 * 7 + 1; }
void blocks_2_rows_grey(ConversionOptions& o) { o.restart_kind = RESTART_IN_BLOCKS; o.restart_count = 2 * 13; }
void blocks_off_rows_grey(ConversionOptions& o) { o.restart_kind = RESTART_IN_BLOCKS; o.restart_count = 2 * 13 - 1; }
void arithmetic(ConversionOptions& o) { rows1(o); o.arithmetic = 1; }
void arithmetic_rows7(ConversionOptions& o) { rows7(o); o.arithmetic = 1; }
void comment(ConversionOptions& o) { rows1(o); o.comment = "bands, joined"; }
void quality_list(ConversionOptions& o)
{
    rows1(o);
    o.quality = 92;
    const int slots[NUM_QUANT_TBLS] = {92, 31, 31, 31};
    std::copy(std::begin(slots), std::end(slots), o.slot_quality);
}
// Tables too coarse for baseline, which libjpeg says as it writes them.
void quality_low(ConversionOptions& o) { rows2(o); o.quality = 3; }
void qtables(ConversionOptions& o) { rows1(o); o.quant_table_path = JFIFENC_SOURCE_DIR "/docs/examples/tables.txt"; }
void qtables_scaled(ConversionOptions& o) { qtables(o); o.quality = 60; }
void qslots(ConversionOptions& o) { qtables(o); o.slot_spec = "1,0,1"; }
void dct_float(ConversionOptions& o) { rows1(o); o.dct_method = JDCT_FLOAT; }
void dct_fast(ConversionOptions& o) { rows2(o); o.dct_method = JDCT_IFAST; }
void baseline(ConversionOptions& o) { rows1(o); o.quality = 4; o.force_baseline = 1; }
void grayscale(ConversionOptions& o) { rows1(o); o.grayscale = 1; }
void grayscale_rows7(ConversionOptions& o) { rows7(o); o.grayscale = 1; }
void verbose(ConversionOptions& o) { rows1(o); o.verbose = 1; }
void smoothing_zero(ConversionOptions& o) { rows1(o); o.smoothing = 0; }
void dark_background(ConversionOptions& o) { rows1(o); o.background = PnmBackground{20, 90, 200}; }
// Set-ups bands cannot give the bytes of: one thread does it all.
void progressive(ConversionOptions& o) { rows1(o); o.progressive = 1; }
void optimize(ConversionOptions& o) { rows1(o); o.optimize = 1; }
void smoothing(ConversionOptions& o) { rows1(o); o.smoothing = 20; }
void trace_two(ConversionOptions& o) { rows1(o); o.trace_level = 2; }
void no_restart(ConversionOptions&) {}

class BandsGood : public testing::TestWithParam<GoodCase> {};

TEST_P(BandsGood, SameAsOneThread)
{
    const GoodCase& c = GetParam();
    ConversionOptions options;
    c.adjust(options);
    const TestImage image = noise_image(c.width, c.height, channels_of(c.magic, c.alpha), c.maxval);
    const std::string pnm = encode(image, c.magic);

    const Converted single = convert(options, pnm, ImageThreads{1, BAND_BYTES, nullptr});
    const Converted banded = convert(options, pnm, ImageThreads{c.threads, 1, nullptr});

    EXPECT_EQ(single.bands, 0u);
    const unsigned expected_bands = c.band_rows ? (static_cast<unsigned>(c.height) + c.band_rows - 1) / c.band_rows : 0;
    EXPECT_EQ(banded.bands, expected_bands);
    if (c.band_rows) {
        EXPECT_GE(banded.bands, 2u) << "the case is meant for bands";
    }
    EXPECT_FALSE(single.failed) << single.messages;
    EXPECT_NE(single.status, 1) << single.messages;
    expect_same(banded, single);
    if (options.verbose) {
        EXPECT_NE(banded.summary, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BandsGood,
    testing::Values(
        GoodCase{"GreyOneRow", '5', false, 101, 77, 255, rows1, 8},
        GoodCase{"GreyTall", '5', false, 64, 1000, 255, rows1, 8},
        GoodCase{"GreyTwoRows", '5', false, 37, 203, 255, rows2, 16},
        GoodCase{"GreySevenRows", '5', false, 101, 203, 255, rows7, 56},
        GoodCase{"GreyTallSampling", '5', false, 37, 203, 255, tall_grey_rows1, 16},
        GoodCase{"Colour420OneRow", '6', false, 37, 203, 255, rows1, 16},
        GoodCase{"Colour420Named", '6', false, 101, 77, 255, s420_rows1, 16},
        GoodCase{"Colour420TwoRows", '6', false, 101, 77, 255, rows2, 32},
        GoodCase{"Colour420SevenRows", '6', false, 37, 403, 255, rows7, 112},
        GoodCase{"Colour422OneRow", '6', false, 37, 203, 255, s422_rows1, 8},
        GoodCase{"Colour422SevenRows", '6', false, 101, 203, 255, s422_rows7, 56},
        GoodCase{"Colour444OneRow", '6', false, 37, 203, 255, s444_rows1, 8},
        GoodCase{"Colour444TwoRows", '6', false, 101, 77, 255, s444_rows2, 16},
        GoodCase{"Colour411OneRow", '6', false, 101, 77, 255, s411_rows1, 8},
        GoodCase{"Colour440OneRow", '6', false, 101, 77, 255, s440_rows1, 16},
        GoodCase{"ColourMixedSampling", '6', false, 101, 77, 255, mixed_rows1, 16},
        GoodCase{"ColourOneColumn", '6', false, 1, 203, 255, rows1, 16},
        GoodCase{"ColourLastBandOneRow", '6', false, 37, 16 * 6 + 1, 255, rows1, 16},
        GoodCase{"ColourBlocksWholeRows", '6', false, 101, 203, 255, blocks_3_rows_420, 48},
        GoodCase{"ColourBlocksOffTheRows", '6', false, 101, 203, 255, blocks_off_rows_420, 0},
        GoodCase{"GreyBlocksWholeRows", '5', false, 101, 77, 255, blocks_2_rows_grey, 16},
        GoodCase{"GreyBlocksOffTheRows", '5', false, 101, 77, 255, blocks_off_rows_grey, 0},
        GoodCase{"ArithmeticColour", '6', false, 37, 203, 255, arithmetic, 16},
        GoodCase{"ArithmeticGreySevenRows", '5', false, 101, 203, 255, arithmetic_rows7, 56},
        GoodCase{"Comment", '6', false, 37, 203, 255, comment, 16},
        GoodCase{"QualityList", '6', false, 37, 203, 255, quality_list, 16},
        GoodCase{"QualityLow", '6', false, 101, 77, 255, quality_low, 32},
        GoodCase{"QualityLowGrey", '5', false, 37, 203, 255, quality_low, 16},
        GoodCase{"QuantTables", '6', false, 37, 203, 255, qtables, 16},
        GoodCase{"QuantTablesScaled", '5', false, 37, 203, 255, qtables_scaled, 8},
        GoodCase{"QuantSlots", '6', false, 37, 203, 255, qslots, 16},
        GoodCase{"DctFloat", '6', false, 37, 203, 255, dct_float, 16},
        GoodCase{"DctFast", '5', false, 101, 77, 255, dct_fast, 16},
        GoodCase{"Baseline", '6', false, 37, 203, 255, baseline, 16},
        GoodCase{"GrayscaleFromColour", '6', false, 37, 203, 255, grayscale, 8},
        GoodCase{"GrayscaleFromColourSevenRows", '6', false, 101, 203, 255, grayscale_rows7, 56},
        GoodCase{"Maxval65535Grey", '5', false, 101, 77, 65535, rows1, 8},
        GoodCase{"Maxval65535Colour", '6', false, 37, 203, 65535, rows1, 16},
        GoodCase{"Maxval1000Colour", '6', false, 37, 203, 1000, rows2, 32},
        GoodCase{"Maxval200Grey", '5', false, 101, 77, 200, rows1, 8},
        GoodCase{"PlainGrey", '2', false, 37, 203, 255, rows1, 8},
        GoodCase{"PlainColour", '3', false, 37, 203, 300, rows1, 16},
        GoodCase{"RawBitmap", '4', false, 101, 77, 1, rows1, 8},
        GoodCase{"PlainBitmap", '1', false, 37, 203, 1, rows2, 16},
        GoodCase{"PamColourAlpha", '7', true, 37, 203, 255, dark_background, 16},
        GoodCase{"PamGreyAlpha", '7', false, 101, 77, 1000, rows1, 8},
        GoodCase{"Verbose", '6', false, 37, 203, 255, verbose, 16},
        GoodCase{"SmoothingZero", '6', false, 37, 203, 255, smoothing_zero, 16},
        GoodCase{"TwoThreads", '6', false, 37, 203, 255, rows1, 16, 2},
        // Eight threads for three bands.
        GoodCase{"MoreThreadsThanBands", '6', false, 101, 77, 255, rows2, 32, 8},
        GoodCase{"OneUnitTall", '5', false, 101, 16, 255, rows2, 0},
        GoodCase{"NoRestart", '6', false, 37, 203, 255, no_restart, 0},
        GoodCase{"Progressive", '6', false, 37, 203, 255, progressive, 0},
        GoodCase{"Optimize", '6', false, 37, 203, 255, optimize, 0},
        GoodCase{"Smoothing", '6', false, 37, 203, 255, smoothing, 0},
        GoodCase{"TraceLevelTwo", '5', false, 101, 77, 255, trace_two, 0}),
    case_names::by_name);

// ---------------------------------------------------------------------------
// Faults

// The images faults are put in, with the bands they make.
struct Fixture {
    char magic;
    int width, height;
    unsigned maxval;
    void (*adjust)(ConversionOptions&);
    size_t band_bytes;
    unsigned band_rows, group_rows;  // worked out by hand
};

// 512 x 1024 grey: 8-row intervals, bands of 65536 / (8 x 512) = 16 units, 8 bands; a JPEG of some 300 KB.
const Fixture grey{'5', 512, 1024, 200, rows1, 64 * 1024, 128, 8};
// 256 x 768 colour at 4:2:0: 16-row groups, 65536 / (16 x 768) = 5 units a band, 10 bands.
const Fixture colour{'6', 256, 768, 200, rows1, 64 * 1024, 80, 16};
// The same in arithmetic coding.
const Fixture arithmetic_colour{'6', 256, 768, 200, arithmetic, 64 * 1024, 80, 16};
// 16-bit colour, 48-row intervals, one interval a band: 11 bands, the last of 20 rows.
void rows3(ConversionOptions& o) { o.restart_kind = RESTART_IN_ROWS; o.restart_count = 3; }
const Fixture deep_colour{'6', 200, 500, 1000, rows3, 1, 48, 16};
// Plain colour at 4:2:2, two-row intervals: 16-row bands of 8-row groups, 19 bands.
void s422_rows2(ConversionOptions& o) { rows2(o); o.sample_spec = "4:2:2"; }
const Fixture plain_colour{'3', 120, 300, 200, s422_rows2, 1, 16, 8};

enum class Fault {
    cut,           // the file ends in the middle of the row
    cut_at_row,    // the file ends just before the row
    above_maxval,  // a sample of the row is maxval + 1
    junk,          // a letter in place of a separator in the row (plain files)
};

struct FaultCase {
    std::string name;
    const Fixture* fixture;
    Fault fault;
    int row;
    unsigned threads = 4;
};

// The file with the fault in row. Rows of a plain file are one a line.
std::string damaged(const Fixture& f, Fault fault, int row)
{
    TestImage image = noise_image(f.width, f.height, pnm_channels(f.magic), f.maxval, 7);
    const size_t row_samples = static_cast<size_t>(f.width) * static_cast<size_t>(pnm_channels(f.magic));
    if (fault == Fault::above_maxval)
        image.samples[static_cast<size_t>(row) * row_samples + row_samples / 2] = f.maxval + 1;
    std::string pnm = to_pnm(image, f.magic);
    const bool plain = f.magic <= '3';
    size_t row_start, row_size;
    if (plain) {
        size_t at = 0;
        for (int line = 0; line < 3 + row; ++line)
            at = pnm.find('\n', at) + 1;
        row_start = at;
        row_size = pnm.find('\n', at) + 1 - at;
    } else {
        row_size = row_samples * (f.maxval > 255 ? 2 : 1);
        row_start = pnm.size() - static_cast<size_t>(f.height - row) * row_size;
    }
    switch (fault) {
    case Fault::cut:
        pnm.resize(row_start + row_size / 2);
        break;
    case Fault::cut_at_row:
        pnm.resize(row_start);
        break;
    case Fault::junk:
        pnm[pnm.find(' ', row_start + row_size / 2)] = 'x';
        break;
    case Fault::above_maxval:
        break;
    }
    return pnm;
}

class BandsFault : public testing::TestWithParam<FaultCase> {};

TEST_P(BandsFault, SameBytesAndMessageAsOneThread)
{
    const FaultCase& c = GetParam();
    const Fixture& f = *c.fixture;
    ConversionOptions options;
    f.adjust(options);
    const std::string pnm = damaged(f, c.fault, c.row);

    const Converted single = convert(options, pnm, ImageThreads{1, BAND_BYTES, nullptr});
    const Converted banded = convert(options, pnm, ImageThreads{c.threads, f.band_bytes, nullptr});

    const unsigned band_count = (static_cast<unsigned>(f.height) + f.band_rows - 1) / f.band_rows;
    EXPECT_EQ(banded.bands, band_count);
    EXPECT_TRUE(single.failed);
    EXPECT_EQ(single.status, 1);
    // The fault is met where it was put.
    EXPECT_NE(single.messages.find("row " + std::to_string(c.row)), std::string::npos) << single.messages;
    expect_same(banded, single);
}

// The row where band `band` starts, plus `plus`.
int row_of(const Fixture& f, unsigned band, int plus)
{
    return static_cast<int>(band * f.band_rows) + plus;
}

// Where the faults go, in each fixture: inside the first, a middle and the
// last band; at a band's first row, its second, the last of its first row
// group and the first after it; at the last row of a band.
std::vector<FaultCase> fault_cases()
{
    struct Place {
        const char* name;
        unsigned band;
        int plus;
    };
    struct Kind {
        const char* name;
        const Fixture* fixture;
        Fault fault;
    };
    const Kind kinds[] = {
        {"GreyCut", &grey, Fault::cut},
        {"GreyAboveMaxval", &grey, Fault::above_maxval},
        {"ColourCut", &colour, Fault::cut},
        {"ColourCutAtRow", &colour, Fault::cut_at_row},
        {"ColourAboveMaxval", &colour, Fault::above_maxval},
        {"ArithmeticCut", &arithmetic_colour, Fault::cut},
        {"DeepColourAboveMaxval", &deep_colour, Fault::above_maxval},
        {"DeepColourCut", &deep_colour, Fault::cut},
        {"PlainJunk", &plain_colour, Fault::junk},
        {"PlainAboveMaxval", &plain_colour, Fault::above_maxval},
    };
    std::vector<FaultCase> cases;
    for (const Kind& kind : kinds) {
        const Fixture& f = *kind.fixture;
        const unsigned last = (static_cast<unsigned>(f.height) + f.band_rows - 1) / f.band_rows - 1;
        const unsigned middle = last / 2;
        const int group = static_cast<int>(f.group_rows);
        const int band = static_cast<int>(f.band_rows);
        const Place places[] = {
            {"FirstRow", 0, 0},
            {"SecondRow", 0, 1},
            {"FirstBand", 0, band / 2 + 1},
            {"FirstBandLastRow", 0, band - 1},
            {"MiddleBand", middle, band / 2 + 3},
            {"MiddleBandFirstRow", middle, 0},
            {"MiddleBandSecondRow", middle, 1},
            {"MiddleBandLastOfFirstGroup", middle, group - 1},
            {"MiddleBandAfterFirstGroup", middle, group},
            {"MiddleBandLastRow", middle, band - 1},
            {"SecondBandFirstRow", 1, 0},
            {"SecondBandInFirstGroup", 1, group / 2},
            {"LastBandFirstRow", last, 0},
            {"LastBandInFirstGroup", last, group / 2},
            {"LastBandAfterFirstGroup", last, group},
            {"LastRow", last, f.height - 1 - static_cast<int>(last * f.band_rows)},
        };
        for (const Place& place : places)
            cases.push_back(FaultCase{std::string(kind.name) + place.name, kind.fixture, kind.fault,
                                      row_of(f, place.band, place.plus)});
    }
    // Every band one unit, on eight threads, and more threads than bands.
    cases.push_back(FaultCase{"ColourCutManyThreads", &colour, Fault::cut, row_of(colour, 6, 17), 8});
    cases.push_back(FaultCase{"DeepColourCutManyThreads", &deep_colour, Fault::cut, row_of(deep_colour, 9, 3), 16});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, BandsFault, testing::ValuesIn(fault_cases()), case_names::by_name);

// The partial output the faults are compared on is there: a fault late in
// a large image comes after several writes of 64 KiB.
TEST(BandsFaultOutput, LateFaultLeavesPartialOutput)
{
    ConversionOptions options;
    grey.adjust(options);
    const std::string pnm = damaged(grey, Fault::cut, row_of(grey, 6, 40));
    const Converted single = convert(options, pnm, ImageThreads{1, BAND_BYTES, nullptr});
    const Converted banded = convert(options, pnm, ImageThreads{4, grey.band_bytes, nullptr});
    EXPECT_GE(single.bytes.size(), size_t{2} * 64 * 1024);
    EXPECT_EQ(single.bytes.size() % (64 * 1024), 0u) << "only whole writes before a fault";
    EXPECT_EQ(banded.bands, 8u);
    expect_same(banded, single);
}

}  // namespace bands_tests
