// The pieces bands are joined with: finding a band's entropy-coded data,
// giving its frame the image's height, renumbering its restart markers, and
// cutting an image into bands, with the rows of a started compressor's
// restart intervals that decide whether bands may be used at all.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/band_compressor.h"
#include "pipeline/band_stream.h"
#include "compressor/setup.h"
#include "pipeline/bands.h"
#include "support/case_names.h"
#include "support/metadata_builder.h"
#include "support/temp_files.h"
#include "toolkit/pnm.h"
#include "support/memory_sink.h"

namespace band_stream_tests {

using case_names::PrintTo;
using namespace std::string_literals;

std::vector<unsigned char> bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

const std::string soi = "\xFF\xD8"s;

// Quantization table 0, all ones: a real segment's shape.
std::string dqt()
{
    return jpeg_segment(0xDB, "\x00"s + std::string(64, '\x01'));
}

// A frame header of marker code with height and width 0x0123, one component.
std::string frame(int code, unsigned height)
{
    return jpeg_segment(code, "\x08"s + big_endian_16(height) + big_endian_16(0x0123) + "\x01\x01\x11\x00"s);
}

// A Huffman table segment whose payload is long enough to be taken for a frame.
std::string dht()
{
    return jpeg_segment(0xC4, "\x00"s + std::string(16, '\x00'));
}

std::string sos()
{
    return jpeg_segment(0xDA, "\x01\x01\x00\x00\x3F\x00"s);
}

std::string headers()
{
    return soi + dqt() + frame(0xC0, 16) + dht() + sos();
}

const std::string entropy_data = "\x12\xFF\x00\x34\xFF\xD0\x56"s;

// ---------------------------------------------------------------------------
// scan_data_offset

struct OffsetCase {
    const char* name;
    std::string bytes;
    std::optional<size_t> offset;
};

class ScanDataOffset : public testing::TestWithParam<OffsetCase> {};

TEST_P(ScanDataOffset, FindsTheDataAfterSos)
{
    const OffsetCase& c = GetParam();
    // Exactly the bytes given, so that a read past them shows under the sanitizers.
    const std::vector<unsigned char> bytes = bytes_of(c.bytes);
    EXPECT_EQ(scan_data_offset(bytes.data(), bytes.size()), c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanDataOffset,
    testing::Values(
        OffsetCase{"GoodStream", headers() + entropy_data, headers().size()},
        OffsetCase{"EndsRightAfterSos", headers(), headers().size()},
        OffsetCase{"AppAndCommentBeforeFrame",
                   soi + jpeg_segment(0xE0, "JFIF\0"s) + jpeg_segment(0xFE, "hi") + dqt() + sos() + entropy_data,
                   soi.size() + jpeg_segment(0xE0, "JFIF\0"s).size() + jpeg_segment(0xFE, "hi").size() +
                       dqt().size() + sos().size()},
        OffsetCase{"RestartMarkerLookalikeInData", headers() + "\xFF\xDA\x00\x02"s, headers().size()},
        OffsetCase{"Empty", "", std::nullopt},
        OffsetCase{"HalfSoi", "\xFF"s, std::nullopt},
        OffsetCase{"OnlySoi", soi, std::nullopt},
        OffsetCase{"CutInSosPayload", headers().substr(0, headers().size() - 1), std::nullopt},
        OffsetCase{"CutInSosLength", headers().substr(0, headers().size() - sos().size() + 3), std::nullopt},
        OffsetCase{"CutAfterSosMarker", headers().substr(0, headers().size() - sos().size() + 2), std::nullopt},
        OffsetCase{"CutBeforeSos", soi + dqt() + frame(0xC0, 16) + dht(), std::nullopt},
        OffsetCase{"StartsWithEoi", "\xFF\xD9"s + headers().substr(2) + entropy_data, std::nullopt},
        OffsetCase{"StartsWithoutMarker", "\x00\xD8"s + headers().substr(2) + entropy_data, std::nullopt},
        OffsetCase{"StartsWithSos", sos() + entropy_data, std::nullopt},
        OffsetCase{"SegmentLengthZero", soi + "\xFF\xFE\x00\x00"s + sos() + entropy_data, std::nullopt},
        OffsetCase{"SegmentLengthOne", soi + "\xFF\xFE\x00\x01"s + sos() + entropy_data, std::nullopt},
        OffsetCase{"SegmentLengthPastTheEnd", soi + "\xFF\xFE\x40\x00"s + sos() + entropy_data, std::nullopt},
        OffsetCase{"NoMarkerBetweenSegments", soi + dqt() + "\x00"s + sos() + entropy_data, std::nullopt}),
    case_names::by_name);

// ---------------------------------------------------------------------------
// patch_frame_height

struct PatchCase {
    const char* name;
    std::string before;  // the headers
    std::string after;   // what they must be once patched to height 0x1234
    bool patched;
};

class PatchFrameHeight : public testing::TestWithParam<PatchCase> {};

TEST_P(PatchFrameHeight, WritesTheHeightIntoTheFrameOnly)
{
    const PatchCase& c = GetParam();
    // Data after the headers hold what looks like a frame: not a header, not touched.
    const std::string tail = frame(0xC0, 16) + entropy_data;
    std::vector<unsigned char> bytes = bytes_of(c.before + tail);
    EXPECT_EQ(patch_frame_height(bytes.data(), c.before.size(), 0x1234), c.patched);
    EXPECT_EQ(bytes, bytes_of(c.after + tail));
}

PatchCase frame_case(const char* name, int code)
{
    return {name, soi + dqt() + frame(code, 16) + dht() + sos(), soi + dqt() + frame(code, 0x1234) + dht() + sos(),
            true};
}

PatchCase untouched_case(const char* name, const std::string& headers)
{
    return {name, headers, headers, false};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchFrameHeight,
    testing::Values(
        frame_case("Baseline", 0xC0), frame_case("Extended", 0xC1), frame_case("Progressive", 0xC2),
        frame_case("Arithmetic", 0xC9), frame_case("ArithmeticProgressive", 0xCA),
        PatchCase{"FrameFirst", soi + frame(0xC0, 0xFFFF) + sos(), soi + frame(0xC0, 0x1234) + sos(), true},
        // The precision and the two height bytes: all a frame needs here.
        PatchCase{"ShortestFrame", soi + jpeg_segment(0xC0, "\x08\x00\x10"s) + sos(),
                  soi + jpeg_segment(0xC0, "\x08\x12\x34"s) + sos(), true},
        untouched_case("FrameTooShortForAHeight", soi + jpeg_segment(0xC0, "\x08\x00"s) + sos()),
        untouched_case("HuffmanTablesOnly", soi + dqt() + dht() + sos()),
        untouched_case("ArithmeticConditioningOnly",
                       soi + dqt() + jpeg_segment(0xCC, "\x00\x10\x01\x05\x10\x20\x30"s) + sos()),
        untouched_case("ReservedJpgOnly", soi + dqt() + jpeg_segment(0xC8, "\x00\x10\x01\x05\x10\x20\x30"s) + sos()),
        untouched_case("AppAndCommentOnly",
                       soi + jpeg_segment(0xE1, "Exif\0\0\x00\x10\x00\x10"s) + jpeg_segment(0xFE, "ab\x00\x10"s + "cd") +
                           sos()),
        untouched_case("NoHeaders", soi),
        untouched_case("NotAStream", "\x00\x00"s + frame(0xC0, 16) + sos())),
    case_names::by_name);

// ---------------------------------------------------------------------------
// renumber_restart_markers

struct RenumberCase {
    const char* name;
    std::string data;
    size_t size;  // the bytes renumbered, from the start; the rest must not change
    unsigned first_number;
    std::string after;
};

class RenumberRestartMarkers : public testing::TestWithParam<RenumberCase> {};

TEST_P(RenumberRestartMarkers, NumbersFollowOnFromTheFirst)
{
    const RenumberCase& c = GetParam();
    std::vector<unsigned char> data = bytes_of(c.data);
    ASSERT_LE(c.size, data.size());
    renumber_restart_markers(data.data(), c.size, c.first_number);
    EXPECT_EQ(data, bytes_of(c.after));
}

RenumberCase whole(const char* name, const std::string& data, unsigned first, const std::string& after)
{
    return {name, data, data.size(), first, after};
}

// count markers in a row, numbered wrongly (all RST7), with a byte of data
// before each, and as they must be once the first is first.
RenumberCase long_run(const char* name, unsigned count, unsigned first)
{
    std::string data, after;
    for (unsigned k = 0; k < count; ++k) {
        data += "\x5A\xFF\xD7"s;
        after += "\x5A\xFF"s + static_cast<char>(0xD0 + (first + k) % 8);
    }
    return whole(name, data, first, after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenumberRestartMarkers,
    testing::Values(
        whole("FromZero", "\x01\xFF\xD3\x02\xFF\xD7\x03\xFF\xD0\x04"s, 0, "\x01\xFF\xD0\x02\xFF\xD1\x03\xFF\xD2\x04"s),
        whole("WrapsPastSeven", "\xFF\xD0\x01\xFF\xD0\x02\xFF\xD0\x03\xFF\xD0"s, 6,
              "\xFF\xD6\x01\xFF\xD7\x02\xFF\xD0\x03\xFF\xD1"s),
        whole("FirstNumberTakenModEight", "\x11\xFF\xD0\x22\xFF\xD0"s, 13, "\x11\xFF\xD5\x22\xFF\xD6"s),
        whole("LargeFirstNumber", "\xFF\xD1"s, 4000001, "\xFF\xD1"s),
        long_run("ManyFromZero", 20, 0), long_run("ManyFromFive", 27, 5), long_run("ManyFromBandStart", 19, 1234),
        whole("StuffedBytesUntouched", "\xFF\x00\xD3\xFF\x00\xFF\xD5\xFF\x00"s, 2, "\xFF\x00\xD3\xFF\x00\xFF\xD2\xFF\x00"s),
        whole("OtherMarkersUntouchedAndNotCounted", "\xFF\xD4\xFF\xD9\xFF\xD8\xFF\xC4\xFF\x01\xFF\xD4"s, 3,
              "\xFF\xD3\xFF\xD9\xFF\xD8\xFF\xC4\xFF\x01\xFF\xD4"s),
        whole("MarkerCodesAroundTheRange", "\xFF\xCF\xFF\xD6\xFF\xD8"s, 0, "\xFF\xCF\xFF\xD0\xFF\xD8"s),
        whole("MarkerLastInData", "\x10\x20\xFF\xD6"s, 1, "\x10\x20\xFF\xD1"s),
        whole("LoneFfAtTheEnd", "\x10\xFF\xD6\x20\xFF"s, 3, "\x10\xFF\xD3\x20\xFF"s),
        RenumberCase{"MarkerCutByTheEnd", "\x10\xFF\xD6\x20\xFF\xD6"s, 5, 3, "\x10\xFF\xD3\x20\xFF\xD6"s},
        RenumberCase{"MarkerPastTheEnd", "\x10\xFF\xD6\xFF\xD6"s, 3, 3, "\x10\xFF\xD3\xFF\xD6"s},
        whole("NoMarkers", "\x01\x02\x03\x04"s, 0, "\x01\x02\x03\x04"s),
        whole("Empty", "", 2, ""),
        whole("OneByteFf", "\xFF"s, 2, "\xFF"s),
        RenumberCase{"NothingOfMany", "\xFF\xD5\xFF\xD5"s, 0, 0, "\xFF\xD5\xFF\xD5"s}),
    case_names::by_name);

TEST(RestartMarkerCode, CountsFromRst0ModEight)
{
    for (unsigned number = 0; number < 40; ++number)
        EXPECT_EQ(restart_marker_code(number), 0xD0 + number % 8) << number;
}

// ---------------------------------------------------------------------------
// plan_bands

struct PlanCase {
    const char* name;
    RestartRows rows;
    unsigned height;
    size_t row_bytes;
    size_t band_bytes;
    // Expected, worked out by hand; band_count 0: no bands.
    unsigned band_rows;
    unsigned band_count;
    unsigned intervals_per_band;
};

class PlanBands : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanBands, CutsTheImage)
{
    const PlanCase& c = GetParam();
    const BandPlan plan = plan_bands(c.rows, c.height, c.row_bytes, c.band_bytes);
    if (c.band_count == 0) {
        EXPECT_LT(plan.band_count, 2u);
        return;
    }
    EXPECT_EQ(plan.band_rows, c.band_rows);
    EXPECT_EQ(plan.band_count, c.band_count);
    EXPECT_EQ(plan.intervals_per_band, c.intervals_per_band);
    EXPECT_EQ(plan.group_rows, c.rows.group_rows);
    // Whatever the case, a band ends where an interval and a row group both end,
    // and the bands cover the image with a last one of 1..band_rows rows.
    EXPECT_EQ(plan.band_rows % c.rows.interval_rows, 0u);
    EXPECT_EQ(plan.band_rows % c.rows.group_rows, 0u);
    EXPECT_EQ(plan.intervals_per_band * c.rows.interval_rows, plan.band_rows);
    EXPECT_LT(uint64_t{plan.band_rows} * (plan.band_count - 1), c.height);
    EXPECT_GE(uint64_t{plan.band_rows} * plan.band_count, c.height);
}

constexpr size_t KiB = 1024;

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanBands,
    testing::Values(
        PlanCase{"NoRestart", {0, 8}, 5000, 1000, 64 * KiB, 0, 0, 0},
        PlanCase{"IntervalsNotOnRows", {0, 16}, 5000, 3000, 64 * KiB, 0, 0, 0},
        PlanCase{"NoGroupRows", {8, 0}, 5000, 1000, 64 * KiB, 0, 0, 0},
        PlanCase{"NoRowBytes", {8, 8}, 5000, 0, 64 * KiB, 0, 0, 0},
        // 512 KiB / (16 rows x 3000 bytes) = 10.9: ten units of 16 rows; 1000 = 6 x 160 + 40.
        PlanCase{"ColourOneRowIntervals", {16, 16}, 1000, 3000, 512 * KiB, 160, 7, 10},
        // Intervals of 8 rows in groups of 16: units of 16 rows, two intervals each.
        PlanCase{"IntervalHalfAGroup", {8, 16}, 1000, 3000, 512 * KiB, 160, 7, 20},
        // Intervals of 24 rows in groups of 16: units of 48 rows; 65536 / (48 x 100) = 13.6.
        PlanCase{"IntervalAndGroupCoprimeMultiples", {24, 16}, 2000, 100, 64 * KiB, 624, 4, 26},
        // Intervals of 56 rows (7 rows of 8): 65536 / (56 x 101) = 11.6.
        PlanCase{"SevenRowIntervals", {56, 8}, 2000, 101, 64 * KiB, 616, 4, 11},
        PlanCase{"BandBytesExactlyUnits", {8, 8}, 100, 1024, 4 * 8 * 1024, 32, 4, 4},
        PlanCase{"BandBytesJustUnderUnits", {8, 8}, 100, 1024, 4 * 8 * 1024 - 1, 24, 5, 3},
        // A band of less than a unit's bytes is still a unit.
        PlanCase{"TinyBandBytes", {16, 16}, 203, 111, 1, 16, 13, 1},
        PlanCase{"TinyBandBytesLongIntervals", {56, 8}, 203, 101, 1, 56, 4, 1},
        PlanCase{"OneBand", {8, 8}, 64, 1024, 64 * KiB, 0, 0, 0},
        PlanCase{"ShorterThanOneBand", {8, 8}, 30, 1024, 64 * KiB, 0, 0, 0},
        PlanCase{"OneUnitImage", {8, 8}, 8, 1, 1, 0, 0, 0},
        PlanCase{"OneRowPastOneBand", {8, 8}, 65, 1024, 64 * KiB, 64, 2, 8},
        PlanCase{"TwoWholeBands", {8, 8}, 128, 1024, 64 * KiB, 64, 2, 8},
        PlanCase{"LastBandOneRow", {16, 16}, 16 * 5 + 1, 111, 1, 16, 6, 1},
        // One unit of 16 rows of 512 KiB: 8 MiB, the most a band may hold.
        PlanCase{"UnitAtTheLargestBand", {16, 16}, 40, MAX_BAND_BYTES / 16, 512 * KiB, 16, 3, 1},
        PlanCase{"UnitOverTheLargestBand", {16, 16}, 40, MAX_BAND_BYTES / 16 + 1, 512 * KiB, 0, 0, 0},
        PlanCase{"LongIntervalOverTheLargestBand", {8 * 4000, 8}, 100000, 300, 512 * KiB, 0, 0, 0},
        PlanCase{"TallNarrowImage", {8, 8}, 65500, 1, 512 * KiB, 0, 0, 0},
        PlanCase{"TallNarrowImageSmallBands", {8, 8}, 65500, 1, 1000, 1000, 66, 125}),
    case_names::by_name);

// ---------------------------------------------------------------------------
// restart_rows and bands_can_match on a compressor the set-up has started

// 100 columns: 7 MCUs of 16, 13 of 8, 25 of 4:1:1's 32... none exact.
constexpr int kWidth = 100, kHeight = 300;

struct Started {
    jpeg_compress_struct info{};
    ConversionErrors errors{};
    std::vector<unsigned char> written;
    OutputSink output{append_to_memory, &written, "memory"};

    Started(const ConversionOptions& options, int format)
    {
        // Trace levels print from libjpeg; they are not what is looked at here.
        testing::internal::CaptureStderr();
        configure_compressor(&info, &errors, options, kWidth, kHeight, format, &output);
        testing::internal::GetCapturedStderr();
    }
    ~Started() { jpeg_destroy_compress(&info); }
};

struct RestartRowsCase {
    const char* name;
    bool colour;
    const char* sample;     // --sample, or nullptr
    int restart_kind;       // RESTART_IN_ROWS, RESTART_IN_BLOCKS or RESTART_NOT_GIVEN
    unsigned restart_count;
    void (*adjust)(ConversionOptions&);
    RestartRows expected;   // worked out by hand for 100 columns
    bool can_match;
};

void nothing(ConversionOptions&) {}
void progressive(ConversionOptions& options) { options.progressive = 1; }
void optimize(ConversionOptions& options) { options.optimize = 1; }
void smoothing(ConversionOptions& options) { options.smoothing = 10; }
void no_smoothing(ConversionOptions& options) { options.smoothing = 0; }
void trace_two(ConversionOptions& options) { options.trace_level = 2; }
void trace_one(ConversionOptions& options) { options.trace_level = 1; }
void verbose(ConversionOptions& options) { options.verbose = 1; }
void arithmetic(ConversionOptions& options) { options.arithmetic = 1; }
void grayscale(ConversionOptions& options) { options.grayscale = 1; }
void float_dct(ConversionOptions& options) { options.dct_method = JDCT_FLOAT; }

class StartedRestartRows : public testing::TestWithParam<RestartRowsCase> {};

TEST_P(StartedRestartRows, ReadsTheIntervalInRows)
{
    const RestartRowsCase& c = GetParam();
    ConversionOptions options;
    options.sample_spec = c.sample;
    options.restart_kind = c.restart_kind;
    options.restart_count = c.restart_count;
    c.adjust(options);
    Started started(options, c.colour ? RPPM_FORMAT : RPGM_FORMAT);
    j_compress_ptr info = &started.info;

    const RestartRows rows = restart_rows(info);
    EXPECT_EQ(rows.interval_rows, c.expected.interval_rows);
    EXPECT_EQ(rows.group_rows, c.expected.group_rows);
    EXPECT_EQ(bands_can_match(info), c.can_match);

    // The plan of a started compressor: none on one thread or when bands
    // cannot match, else plan_bands on its rows (one unit a band here).
    const size_t row_bytes = size_t{kWidth} * static_cast<size_t>(info->input_components);
    EXPECT_EQ(bands_for(info, 1, row_bytes, 1).band_count, 0u);
    const BandPlan plan = bands_for(info, 4, row_bytes, 1);
    if (!c.can_match) {
        EXPECT_EQ(plan.band_count, 0u);
        return;
    }
    const BandPlan expected = plan_bands(c.expected, kHeight, row_bytes, 1);
    EXPECT_GE(expected.band_count, 2u);
    EXPECT_EQ(plan.band_count, expected.band_count);
    EXPECT_EQ(plan.band_rows, expected.band_rows);
    EXPECT_EQ(plan.intervals_per_band, expected.intervals_per_band);
}

constexpr int ROWS = RESTART_IN_ROWS, BLOCKS = RESTART_IN_BLOCKS, NONE = RESTART_NOT_GIVEN;

INSTANTIATE_TEST_SUITE_P(
    Cases, StartedRestartRows,
    testing::Values(
        RestartRowsCase{"Colour420OneRow", true, nullptr, ROWS, 1, nothing, {16, 16}, true},
        RestartRowsCase{"Colour420ThreeRows", true, "4:2:0", ROWS, 3, nothing, {48, 16}, true},
        RestartRowsCase{"Colour422OneRow", true, "4:2:2", ROWS, 1, nothing, {8, 8}, true},
        RestartRowsCase{"Colour444TwoRows", true, "4:4:4", ROWS, 2, nothing, {16, 8}, true},
        RestartRowsCase{"Colour440OneRow", true, "4:4:0", ROWS, 1, nothing, {16, 16}, true},
        RestartRowsCase{"Colour411SevenRows", true, "4:1:1", ROWS, 7, nothing, {56, 8}, true},
        RestartRowsCase{"GreyOneRow", false, nullptr, ROWS, 1, nothing, {8, 8}, true},
        RestartRowsCase{"GreySevenRows", false, nullptr, ROWS, 7, nothing, {56, 8}, true},
        // One component alone: an MCU is one block, 8 rows, in groups of 16.
        RestartRowsCase{"GreyTallSamplingOneRow", false, "2x2", ROWS, 1, nothing, {8, 16}, true},
        RestartRowsCase{"GrayscaleFromColourTwoRows", true, nullptr, ROWS, 2, grayscale, {16, 8}, true},
        // 7 MCUs a row at 4:2:0, 13 in grey.
        RestartRowsCase{"Colour420BlocksTwoRows", true, nullptr, BLOCKS, 14, nothing, {32, 16}, true},
        RestartRowsCase{"Colour420BlocksOneRow", true, nullptr, BLOCKS, 7, nothing, {16, 16}, true},
        RestartRowsCase{"Colour420BlocksNotARow", true, nullptr, BLOCKS, 15, nothing, {0, 16}, false},
        RestartRowsCase{"Colour420BlocksHalfARow", true, nullptr, BLOCKS, 3, nothing, {0, 16}, false},
        RestartRowsCase{"GreyBlocksThreeRows", false, nullptr, BLOCKS, 39, nothing, {24, 8}, true},
        RestartRowsCase{"GreyBlocksNotARow", false, nullptr, BLOCKS, 40, nothing, {0, 8}, false},
        // 65535 blocks (the cap) are not whole rows of 7 MCUs.
        RestartRowsCase{"RowsCappedOffTheRows", true, nullptr, ROWS, 65535, nothing, {0, 16}, false},
        RestartRowsCase{"NoRestart", true, nullptr, NONE, 0, nothing, {0, 16}, false},
        RestartRowsCase{"ZeroRows", false, nullptr, ROWS, 0, nothing, {0, 8}, false},
        RestartRowsCase{"ZeroBlocks", false, nullptr, BLOCKS, 0, nothing, {0, 8}, false},
        RestartRowsCase{"Arithmetic", true, nullptr, ROWS, 1, arithmetic, {16, 16}, true},
        RestartRowsCase{"FloatDct", true, nullptr, ROWS, 1, float_dct, {16, 16}, true},
        RestartRowsCase{"SmoothingZero", true, nullptr, ROWS, 1, no_smoothing, {16, 16}, true},
        RestartRowsCase{"TraceLevelOne", true, nullptr, ROWS, 1, trace_one, {16, 16}, true},
        RestartRowsCase{"Verbose", true, nullptr, ROWS, 1, verbose, {16, 16}, true},
        RestartRowsCase{"Progressive", true, nullptr, ROWS, 1, progressive, {16, 16}, false},
        RestartRowsCase{"Optimize", true, nullptr, ROWS, 1, optimize, {16, 16}, false},
        RestartRowsCase{"Smoothing", true, nullptr, ROWS, 1, smoothing, {16, 16}, false},
        RestartRowsCase{"TraceLevelTwo", true, nullptr, ROWS, 1, trace_two, {16, 16}, false},
        // Its first scan, grey DC, has restart markers on rows; bands still cannot match.
        RestartRowsCase{"GreyProgressive", false, nullptr, ROWS, 1, progressive, {8, 8}, false}),
    case_names::by_name);

// A scan script, even of the one sequential scan libjpeg would write anyway,
// is not the standard single scan bands are made for.
TEST(StartedRestartRowsScript, ScanScriptCannotMatch)
{
    const TempFile script("0 1 2: 0 63 0 0;\n", ".scans");
    ConversionOptions options;
    options.restart_kind = RESTART_IN_ROWS;
    options.restart_count = 1;
    options.scan_script_path = script.path().c_str();
    Started started(options, RPPM_FORMAT);
    j_compress_ptr info = &started.info;
    ASSERT_NE(info->scan_info, nullptr) << "the script was not installed";
    EXPECT_FALSE(bands_can_match(info));
    EXPECT_EQ(bands_for(info, 4, size_t{kWidth} * 3, 1).band_count, 0u);
}

}  // namespace band_stream_tests
