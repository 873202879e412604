// The PNM header and row reader: the 8-bit sample rows the converter hands to
// libjpeg, held against the formula applied to what was written.

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <regex>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/case_names.h"
#include "support/pnm_builder.h"
#include "support/sample_rows.h"
#include "support/temp_files.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_reader.h"

namespace {

using case_names::PrintTo;

// The header, then every row through the 8-bit sample rows: the message of
// the fault the reader hands back, or "" when none. No process per case,
// which keeps tables of many faults fast under sanitizers.
std::string fault_of(const std::string& bytes)
{
    FilePtr stream = memory_stream(bytes);
    PnmReader reader;
    if (const std::optional<PnmFault> fault = pnm_reader_open(reader, stream.get()))
        return fault->message;
    std::vector<unsigned char> row(static_cast<size_t>(reader.header.width) * 3);
    for (int y = 0; y < reader.header.height; ++y) {
        PnmFault fault;
        if (!pnm_read_sample_row(reader, row.data(), &fault))
            return fault.message;
    }
    return "";
}

// The test support's writer, independent of the reader, so the reader is
// checked against the published layouts rather than against itself. Samples
// are row-major intensities; for bitmaps 0 is black and is written as bit 1.
std::string encode(char kind, int width, int height, unsigned maxval, const std::vector<unsigned>& samples)
{
    const int channels = (kind == '3' || kind == '6') ? 3 : 1;
    return to_pnm(TestImage{width, height, channels, maxval, samples}, kind);
}

// An asymmetric pattern, with the extremes 0 and maxval present.
std::vector<unsigned> pattern(int width, int height, int channels, unsigned maxval)
{
    std::vector<unsigned> samples;
    for (unsigned y = 0; y < static_cast<unsigned>(height); ++y)
        for (unsigned x = 0; x < static_cast<unsigned>(width); ++x)
            for (unsigned c = 0; c < static_cast<unsigned>(channels); ++c)
                samples.push_back((x * 7919u + y * y * 104729u + c * 3571u + x * y * 31u + x * x * 5u) % (maxval + 1));
    std::fill(samples.begin(), samples.begin() + channels, maxval);
    std::fill(samples.end() - channels, samples.end(), 0u);
    return samples;
}

struct RoundTripCase {
    char kind;
    unsigned maxval;
    int width;
    int height;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << 'P' << c.kind << " maxval " << c.maxval << ' ' << c.width << 'x' << c.height;
}

std::string round_trip_name(const testing::TestParamInfo<RoundTripCase>& info)
{
    const RoundTripCase& c = info.param;
    return std::string("P") + c.kind + "_" + std::to_string(c.maxval) + "_" + std::to_string(c.width) + "x" +
           std::to_string(c.height);
}

TEST_P(RoundTrip, ReadsTheHeaderWritten)
{
    const RoundTripCase& c = GetParam();
    const int channels = (c.kind == '3' || c.kind == '6') ? 3 : 1;
    const FilePtr stream = memory_stream(encode(c.kind, c.width, c.height, c.maxval,
                                                pattern(c.width, c.height, channels, c.maxval)));
    PnmReader reader;
    ASSERT_FALSE(pnm_reader_open(reader, stream.get()));
    EXPECT_EQ(reader.header.format, 0x5000 | c.kind);
    EXPECT_EQ(reader.header.width, c.width);
    EXPECT_EQ(reader.header.height, c.height);
    EXPECT_EQ(reader.header.maxval, c.maxval);
    EXPECT_EQ(reader.header.components, channels);
    const bool plain = c.kind <= '3';
    EXPECT_EQ(reader.header.plain, plain);
    const int sample_bytes = plain || c.kind == '4' ? 0 : c.maxval > 255 ? 2 : 1;
    EXPECT_EQ(reader.header.sample_bytes, sample_bytes);
    EXPECT_EQ(reader.header.row_samples, static_cast<size_t>(c.width * channels));
    const size_t raw_row_bytes = plain            ? 0
                                 : c.kind == '4' ? static_cast<size_t>((c.width + 7) / 8)
                                                  : static_cast<size_t>(c.width * channels * sample_bytes);
    EXPECT_EQ(reader.header.raw_row_bytes, raw_row_bytes);
}

// The converter's rows: every sample through the table, whatever path the
// format and maxval take (a copy, the row in place, a lookup, arithmetic).
TEST_P(RoundTrip, SampleRowsAreTheRescaledSamples)
{
    const RoundTripCase& c = GetParam();
    const int channels = (c.kind == '3' || c.kind == '6') ? 3 : 1;
    const std::vector<unsigned> samples = pattern(c.width, c.height, channels, c.maxval);
    const std::vector<unsigned char> expected = model_samples(samples, c.maxval);

    const std::vector<unsigned char> rows = read_sample_rows(encode(c.kind, c.width, c.height, c.maxval, samples));
    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_TRUE(rows == expected);
}

// 5x3 catches flipped, transposed and padded rows. The large cases cross the
// reader's 256 KiB buffer: the 17-byte header of the 1001-wide raw pixmap puts
// the buffer's end inside a 6-byte pixel; the others cross it inside rows.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    testing::Values(RoundTripCase{'1', 1, 5, 3}, RoundTripCase{'2', 1, 5, 3}, RoundTripCase{'2', 255, 5, 3},
                    RoundTripCase{'2', 1023, 5, 3}, RoundTripCase{'2', 65535, 5, 3}, RoundTripCase{'3', 255, 5, 3},
                    RoundTripCase{'3', 1000, 5, 3}, RoundTripCase{'4', 1, 5, 3}, RoundTripCase{'4', 1, 17, 3},
                    RoundTripCase{'5', 1, 5, 3}, RoundTripCase{'5', 255, 5, 3}, RoundTripCase{'5', 256, 5, 3},
                    RoundTripCase{'5', 1023, 5, 3}, RoundTripCase{'5', 65535, 5, 3}, RoundTripCase{'6', 255, 5, 3},
                    RoundTripCase{'6', 1000, 5, 3}, RoundTripCase{'6', 65535, 5, 3}),
    round_trip_name);

INSTANTIATE_TEST_SUITE_P(
    Large, RoundTrip,
    testing::Values(RoundTripCase{'6', 65535, 1001, 45}, RoundTripCase{'3', 65535, 301, 97},
                    RoundTripCase{'2', 1023, 400, 300}, RoundTripCase{'5', 255, 300001, 2},
                    RoundTripCase{'4', 1, 2100003, 2}),
    round_trip_name);

// Every value of every kind of maxval, through the rows the reader hands
// over, against round(v * 255 / maxval) taken with floating point (ties round up).
TEST(PnmReader, EveryValueRoundsToNearest)
{
    for (unsigned maxval : {1u, 2u, 3u, 7u, 100u, 254u, 255u, 256u, 1000u, 1023u, 4095u, 65535u}) {
        std::vector<unsigned> samples;
        for (unsigned v = 0; v <= maxval; ++v)
            samples.push_back(v);
        const std::vector<unsigned char> rows =
            read_sample_rows(encode('5', static_cast<int>(maxval) + 1, 1, maxval, samples));
        ASSERT_EQ(rows.size(), samples.size());
        for (unsigned v = 0; v <= maxval; ++v)
            ASSERT_EQ(rows[v], std::lround(v * 255.0 / maxval)) << "maxval " << maxval << " sample " << v;
    }
}

TEST(PnmReader, RescaleKnownPoints)
{
    using Samples = std::vector<unsigned char>;
    EXPECT_EQ(read_sample_rows(encode('2', 2, 1, 1, {0, 1})), (Samples{0, 255}));
    EXPECT_EQ(read_sample_rows(encode('2', 4, 1, 3, {0, 1, 2, 3})), (Samples{0, 85, 170, 255}));
    EXPECT_EQ(read_sample_rows(encode('5', 4, 1, 65535, {128, 129, 32768, 65535})), (Samples{0, 1, 128, 255}));
}

TEST(PnmReader, EverySixteenBitValueRescaledAsTheTableSays)
{
    for (unsigned maxval : {65535u, 65534u, 40000u, 4095u, 1023u, 256u}) {
        std::vector<unsigned> samples;
        for (unsigned v = 0; v < 65536; ++v)
            samples.push_back(v % (maxval + 1));
        const std::vector<unsigned char> table = model_rescale_table(maxval);
        const std::vector<unsigned char> rows = read_sample_rows(encode('5', 256, 256, maxval, samples));
        ASSERT_EQ(rows.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(rows[i], table[samples[i]]) << "maxval " << maxval << " sample " << samples[i];
    }
}

struct WideRowCase {
    char kind;
    unsigned maxval;
    unsigned far_above;  // a second value above maxval, far from it
};

// Samples are converted many at a time: one sample above maxval is found
// wherever it lies in a row of several such steps and a tail, whether just
// above maxval or far above, and is reported as the first one.
TEST(PnmReader, SampleAboveMaxvalFoundAnywhereInAWideRow)
{
    const int width = 23;  // 69 samples: two steps of 32, then five
    const size_t count = 3 * width;
    for (const WideRowCase& c : {WideRowCase{'6', 1023, 65535}, WideRowCase{'6', 4095, 65535},
                                 WideRowCase{'6', 32767, 65535}, WideRowCase{'6', 1000, 65535},
                                 WideRowCase{'3', 255, 999}, WideRowCase{'3', 1023, 65535}}) {
        for (unsigned bad : {c.maxval + 1, c.far_above}) {
            for (size_t at = 0; at < count; ++at) {
                std::vector<unsigned> samples(2 * count, c.maxval);
                samples[count + at] = bad;
                if (at + 1 < count)
                    samples[count + at + 1] = c.far_above;  // a later one is not the one reported
                const std::string message = "sample value " + std::to_string(bad) + " at row 1, column " +
                                            std::to_string(at / 3) + " exceeds maxval " + std::to_string(c.maxval);
                EXPECT_EQ(fault_of(encode(c.kind, width, 2, c.maxval, samples)), message)
                    << "P" << c.kind << ", maxval " << c.maxval << ", sample " << at;
            }
        }
    }
}

// Plain numbers past the largest sample, whatever their length and wherever
// they stand in the row, are reported as over it; none is looked up outside
// the rescale table first (a six-digit number once was).
TEST(PnmReader, PlainNumberPastTheLargestSampleIsReported)
{
    const int width = 23;
    const size_t count = 3 * width;
    for (unsigned maxval : {76u, 255u, 1023u, 65535u}) {
        for (const char* huge : {"65536", "766661", "9999999", "12345678", "123456789012345678901234567890"}) {
            for (size_t at : {size_t{0}, size_t{31}, count - 1}) {
                std::string pnm = "P3\n" + std::to_string(width) + " 2\n" + std::to_string(maxval) + "\n";
                for (size_t k = 0; k < 2 * count; ++k)
                    pnm += (k == count + at ? std::string(huge) : std::to_string(k % (maxval + 1))) + " ";
                EXPECT_EQ(fault_of(pnm), "sample value over 65535 at row 1, column " + std::to_string(at / 3) +
                                                   " exceeds maxval " + std::to_string(maxval))
                    << "maxval " << maxval << ", " << huge << " at " << at;
            }
        }
    }
}

// A byte as the reader's messages show it.
std::string shown_byte(unsigned char c)
{
    if (c >= 0x20 && c < 0x7f)
        return std::string(1, static_cast<char>(c));
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", c);
    return text;
}

// A byte that is neither a digit nor white space, at every offset of the
// first windows of a row of one-digit samples: the plain scanner must stop
// at it whichever lane of its classification it falls in, and report the
// column of the number it was looking for. Bytes on either side of the
// digits and of the white space, and outside ASCII.
TEST(PnmReader, StrayPlainByteFoundAtEveryOffset)
{
    const int width = 100;
    const std::string stray_bytes = std::string("/:!#\x08\x0e\x1f\x7f\x80\xff", 10);
    for (const char stray : stray_bytes) {
        for (size_t at = 0; at + 2 < 2 * width; ++at) {
            std::string data;
            for (int k = 0; k < width; ++k)
                data += "1 ";
            data[at] = stray;
            const std::string file = "P2\n" + std::to_string(width) + " 1\n9\n" + data;
            // A comment runs to the end of the line, so the row ends early.
            const std::string expected =
                stray == '#' ? "premature end of file in row 0"
                             : "unexpected character '" + shown_byte(static_cast<unsigned char>(stray)) +
                                   "' in the plain data at row 0, column " + std::to_string((at + 1) / 2);
            EXPECT_EQ(fault_of(file), expected) << "byte " << int{static_cast<unsigned char>(stray)} << " at " << at;
        }
    }
}

// Several rows at a time, as the reading thread asks for them: the same
// samples as one row at a time, whether the bytes go straight into the rows
// (raw, maxval 255) or through the row reader.
TEST(PnmReader, GroupsOfRowsAsOneAtATime)
{
    for (const RoundTripCase& c : {RoundTripCase{'6', 255, 7, 10}, RoundTripCase{'5', 255, 300001, 3},
                                   RoundTripCase{'5', 1023, 7, 10}, RoundTripCase{'3', 255, 7, 10}}) {
        const int channels = c.kind == '6' || c.kind == '3' ? 3 : 1;
        const std::string file = encode(c.kind, c.width, c.height, c.maxval, pattern(c.width, c.height, channels, c.maxval));
        FilePtr stream = memory_stream(file);
        PnmReader reader;
        ASSERT_FALSE(pnm_reader_open(reader, stream.get()));
        const size_t row_size = static_cast<size_t>(c.width * channels);
        std::vector<unsigned char> rows(row_size * static_cast<size_t>(c.height));
        for (int y = 0; y < c.height; y += 3)
            ASSERT_FALSE(pnm_read_sample_rows(reader, rows.data() + row_size * static_cast<size_t>(y),
                                              std::min(3, c.height - y)));
        EXPECT_EQ(reader.next_row, c.height);
        EXPECT_TRUE(rows == read_sample_rows(file)) << c.kind << " maxval " << c.maxval;
    }
}

TEST(PnmReader, GroupCutShortKeepsTheWholeRowsBeforeTheFault)
{
    // Four rows of 4 samples, the data ending half-way through row 2.
    FilePtr stream = memory_stream("P5 4 4 255\nabcdefghij");
    PnmReader reader;
    ASSERT_FALSE(pnm_reader_open(reader, stream.get()));
    std::string rows(16, '.');
    const std::optional<PnmFault> fault = pnm_read_sample_rows(reader, reinterpret_cast<unsigned char*>(rows.data()), 4);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->message, "premature end of file in row 2");
    EXPECT_EQ(reader.next_row, 2);
    EXPECT_EQ(rows.substr(0, 8), "abcdefgh");
}

TEST(PnmReader, BitmapOneIsBlack)
{
    using Samples = std::vector<unsigned char>;
    EXPECT_EQ(read_sample_rows("P1\n2 1\n1 0\n"), (Samples{0, 255}));
    // Plain bitmap digits need no separator.
    EXPECT_EQ(read_sample_rows("P1\n3 1\n101\n"), (Samples{0, 255, 0}));
    EXPECT_EQ(read_sample_rows(std::string("P4\n2 1\n") + '\x80'), (Samples{0, 255}));
}

TEST(PnmReader, RawBitmapPaddingIsSkipped)
{
    // Width 10: each row is two bytes, the last six bits of the second padding,
    // set here so that a reader using them shifts the next row.
    std::string file = std::string("P4\n10 2\n\xb3\x7f\x00\xbf", 12);
    EXPECT_EQ(read_sample_rows(file), model_samples({0, 1, 0, 0, 1, 1, 0, 0, 1, 0,  //
                                                     1, 1, 1, 1, 1, 1, 1, 1, 0, 1},
                                                    1));
}

struct SyntaxCase {
    const char* name;
    std::string file;
    std::vector<unsigned> samples;  // 3x2 grey, maxval 9
};

class HeaderAndDataSyntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(HeaderAndDataSyntax, Accepted)
{
    const FilePtr stream = memory_stream(GetParam().file);
    PnmReader reader;
    ASSERT_FALSE(pnm_reader_open(reader, stream.get()));
    EXPECT_EQ(reader.header.width, 3);
    EXPECT_EQ(reader.header.height, 2);
    EXPECT_EQ(read_sample_rows(GetParam().file), model_samples(GetParam().samples, reader.header.maxval));
}

const std::vector<unsigned> one_to_six = {1, 2, 3, 4, 5, 6};

// Longer than the reader's 256 KiB buffer, so that the token holding it is split by a refill.
const std::string longer_than_buffer(300000, '0');

// header, then data starting at offset, padded with spaces.
std::string data_at(const std::string& header, size_t offset, const std::string& data)
{
    return header + std::string(offset - header.size(), ' ') + data;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderAndDataSyntax,
    testing::Values(
        SyntaxCase{"CommentsInHeader", "P2 # c\n#c2\n3#c\n 2 # c\n 9\n1 2 3\n4 5 6\n", one_to_six},
        SyntaxCase{"TabsAndCarriageReturns", "P2\r\n3\t2\r\n9\r\n1\t2\t3\r\n4 5 6\r\n", one_to_six},
        SyntaxCase{"LeadingZeros", "P2 003 0002 09 01 002 3 4 5 0006", one_to_six},
        SyntaxCase{"CommentsInPlainData", "P2 3 2 9\n1 #x 7\n2#y\n3\n# z\n4 5 6#end", one_to_six},
        SyntaxCase{"NumberLongerThanBuffer", "P2 3 2 9\n" + longer_than_buffer + "1 2 3 4 5 6", one_to_six},
        // Two digits of "0001" before the buffer's end, two after.
        SyntaxCase{"NumberSplitByBufferEnd", data_at("P2 3 2 9\n", 256 * 1024 - 2, "0001 2 3 4 5 6"), one_to_six},
        SyntaxCase{"CommentLongerThanBuffer", "P2 3 2 9\n1 #" + longer_than_buffer + "\n2 3 4 5 6", one_to_six},
        SyntaxCase{"HeaderCommentLongerThanBuffer",
                   "P5 #" + longer_than_buffer + "\n3 2 255\n\x01\x02\x03\x04\x05\x06", one_to_six},
        SyntaxCase{"PlainBitmapWithoutSpaces", "P1 3 2\n101\n010", {0, 1, 0, 1, 0, 1}},
        SyntaxCase{"PlainBitmapWithComments", "P1 3 2\n1 0#c\n1 0 1 0", {0, 1, 0, 1, 0, 1}},
        SyntaxCase{"CommentsInRawHeader", "P5\n#c\n3 2\n# c\n255\n\x01\x02\x03\x04\x05\x06", one_to_six},
        SyntaxCase{"CommentBeforeRawDelimiter", "P5 3 2 255#c\n\x01\x02\x03\x04\x05\x06", one_to_six},
        // Only one byte ends a raw header: the raster here starts with bytes that
        // look like white space and a comment.
        SyntaxCase{"RawRasterStartingWithSpace", std::string("P5 3 2 255\n\n \t#1\0", 17), {10, 32, 9, 35, 49, 0}},
        SyntaxCase{"PlainDataAfterTheImageIgnored", "P2 3 2 9\n1 2 3 4 5 6 0x12 2.5", one_to_six},
        SyntaxCase{"OnlyFirstImageRead", "P5 3 2 255\n\x01\x02\x03\x04\x05\x06P5 3 2 255\nxxxxxx", one_to_six}),
    case_names::by_name);

struct FatalCase {
    const char* name;
    std::string file;
    const char* message;  // regular expression
};

FatalCase row_fault(const char* name, std::string file, const char* message)
{
    return {name, std::move(file), message};
}

class FatalInput : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalInput, SampleRowsStopWithMessage)
{
    EXPECT_EXIT(read_sample_rows(GetParam().file), testing::ExitedWithCode(1), GetParam().message);
}

// The fault comes back as a value, whose message is the one printed.
TEST_P(FatalInput, FaultValueCarriesTheSameMessage)
{
    EXPECT_TRUE(std::regex_search(fault_of(GetParam().file), std::regex(GetParam().message)))
        << fault_of(GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Header, FatalInput,
    testing::Values(
        FatalCase{"Empty", "", "the input is empty: not a PBM, PGM, PPM or PAM file"},
        FatalCase{"MagicP8", "P8 1 1 255\n", "bad magic number 'P8': not a PBM, PGM, PPM or PAM file"},
        FatalCase{"MagicOtherFormat", "GIF89a", "bad magic number 'GI'"},
        FatalCase{"MagicUnprintable", "\x89PNG", "bad magic number '\\\\x89P'"},
        FatalCase{"MagicCutShort", "P", "bad magic number 'P'"},
        FatalCase{"MagicRunOn", "P63 2 255\n", "unexpected character '3' after the magic number in the header"},
        FatalCase{"WidthZero", "P2 0 2 255\n", "width 0 in the header is out of range 1\\.\\.2147483647"},
        FatalCase{"HeightZero", "P1 3 000\n", "height 000 in the header is out of range 1\\.\\.2147483647"},
        FatalCase{"MaxvalZero", "P2 3 2 0\n", "maxval 0 in the header is out of range 1\\.\\.65535"},
        FatalCase{"MaxvalAboveLimit", "P5 3 2 65536\n", "maxval 65536 in the header is out of range 1\\.\\.65535"},
        FatalCase{"WidthAboveInt", "P5 2147483648 1 255\n", "width 2147483648 in the header is out of range"},
        // Wrapped in 64 bits this would be 3, a valid width.
        FatalCase{"WidthThatWouldWrap", "P5 18446744073709551619 1 255\n",
                  "width 18446744073709551619 in the header is out of range"},
        FatalCase{"HeightHuge", "P5 1 99999999999999999999999999999 255\n",
                  "height 999999999999999999999999\\.\\.\\. in the header is out of range"},
        FatalCase{"WidthNegative", "P5 -3 2 255\n",
                  "the width in the header is not an unsigned decimal number: found '-'"},
        FatalCase{"MaxvalSigned", "P5 3 2 +255\n",
                  "the maxval in the header is not an unsigned decimal number: found '\\+'"},
        FatalCase{"WidthSuffix", "P5 3x 2 255\n", "unexpected character 'x' after the width in the header"},
        FatalCase{"EndBeforeMaxval", "P5 3 2", "premature end of file in the header, before the maxval"},
        FatalCase{"EndBeforeHeight", "P4 3 # no height\n", "premature end of file in the header, before the height"}),
    case_names::by_name);

INSTANTIATE_TEST_SUITE_P(
    Data, FatalInput,
    testing::Values(
        row_fault("RawNoData", "P5 3 2 255", "premature end of file in row 0"),
        row_fault("RawShortRow", "P5 3 2 255\n\x01\x02\x03\x04\x05", "premature end of file in row 1"),
        row_fault("RawHalfSample", "P6 2 1 65535\n" + std::string(11, 'a'), "premature end of file in row 0"),
        row_fault("RawBitmapShort", std::string("P4 9 2\n\0\0\0", 10), "premature end of file in row 1"),
        row_fault("PlainShort", "P2 3 2 9\n1 2 3 4 5", "premature end of file in row 1"),
        row_fault("PlainBitmapShort", "P1 3 2\n10101", "premature end of file in row 1"),
        row_fault("PlainColourShort", "P3 2 1 255\n1 2 3 4 5", "premature end of file in row 0"),
        row_fault("PlainEndsInComment", "P2 2 1 9\n1 #2", "premature end of file in row 0"),
        row_fault("Raw8AboveMaxval", std::string("P5 3 1 200\n\0\xc9\0", 14),
                  "sample value 201 at row 0, column 1 exceeds maxval 200"),
        row_fault("Raw16AboveMaxval", "P5 2 1 1000\n\x03\xe8\x03\xe9",
                  "sample value 1001 at row 0, column 1 exceeds maxval 1000"),
        row_fault("Raw16AboveMaxval1023", "P5 2 1 1023\n\x03\xff\x04\x01",
                  "sample value 1025 at row 0, column 1 exceeds maxval 1023"),
        row_fault("RawGreenAboveMaxval", "P6 2 1 100\n\x01\x02\x03\x04\x65\x06",
                  "sample value 101 at row 0, column 1 exceeds maxval 100"),
        row_fault("RawMaxvalOne", std::string("P5 2 2 1\n\0\1\1\2", 13),
                  "sample value 2 at row 1, column 1 exceeds maxval 1"),
        row_fault("PlainAboveMaxval", "P2 3 1 255\n1 2 300", "sample value 300 at row 0, column 2 exceeds maxval 255"),
        row_fault("PlainHugeNumber", "P3 1 1 65535\n1 2 99999999999999999999",
                  "sample value over 65535 at row 0, column 0 exceeds maxval 65535"),
        // Wrapped in 32 bits this would be 5, a valid sample.
        row_fault("PlainNumberThatWouldWrap", "P2 1 1 255\n4294967301",
                  "sample value over 65535 at row 0, column 0 exceeds maxval 255"),
        row_fault("PlainJunk", "P2 2 1 9\n1 x", "unexpected character 'x' in the plain data at row 0, column 1"),
        row_fault("PlainNumberRunsIntoJunk", "P2 2 1 99\n12x 3",
                  "unexpected character 'x' in the plain data at row 0, column 1"),
        row_fault("PlainSign", "P2 2 1 9\n1 -2", "unexpected character '-' in the plain data at row 0, column 1"),
        row_fault("PlainBitmapDigit", "P1 2 1\n12",
                  "bad digit '2' in the plain PBM data at row 0, column 1: only 0 and 1 are allowed"),
        // The last number of the image ends at white space, a comment or the end of the data.
        row_fault("PlainLastNumberDecimal", "P2 1 1 9\n2.5", "unexpected character '\\.' in the plain data at row 0, column 0"),
        row_fault("PlainLastNumberHex", "P3 1 1 255\n1 2 0x12", "unexpected character 'x' in the plain data at row 0, column 0"),
        row_fault("PlainLastNumberOfLastRow", "P2 2 2 9\n1 2\n3 4;", "unexpected character ';' in the plain data at row 1, column 1")),
    case_names::by_name);

TEST(PnmReader, HugeHeaderOverTinyDataFailsAtFirstMissingRow)
{
    FilePtr stream = memory_stream("P5 7 2147483647 255\n" + std::string(3 * 7, 'x'));
    PnmReader reader;
    ASSERT_FALSE(pnm_reader_open(reader, stream.get()));
    ASSERT_EQ(reader.header.height, INT_MAX);
    std::vector<unsigned char> row(7);
    PnmFault fault;
    for (int y = 0; y < 3; ++y)
        ASSERT_TRUE(pnm_read_sample_row(reader, row.data(), &fault)) << fault.message;
    EXPECT_EQ(pnm_read_sample_row(reader, row.data(), &fault), nullptr);
    EXPECT_EQ(fault.message, "premature end of file in row 3");
}

TEST(PnmReader, LargestDimensionsAccepted)
{
    FilePtr stream = memory_stream("P6 2147483647 2147483647 65535\n");
    PnmReader reader;
    ASSERT_FALSE(pnm_reader_open(reader, stream.get()));
    EXPECT_EQ(reader.header.width, INT_MAX);
    EXPECT_EQ(reader.header.height, INT_MAX);
    EXPECT_EQ(reader.header.maxval, 65535u);
}

TEST(PnmReader, RowPastTheLastIsAFault)
{
    FilePtr stream = memory_stream("P5 2 2 255\nabcd");
    PnmReader reader;
    ASSERT_FALSE(pnm_reader_open(reader, stream.get()));
    std::vector<unsigned char> row(2);
    PnmFault fault;
    ASSERT_TRUE(pnm_read_sample_row(reader, row.data(), &fault));
    ASSERT_TRUE(pnm_read_sample_row(reader, row.data(), &fault));
    EXPECT_EQ(pnm_read_sample_row(reader, row.data(), &fault), nullptr);
    EXPECT_EQ(fault.message, "pnm_read_sample_row: all 2 rows of the image have been read");
}

TEST(PnmReader, ReadsFromPipe)
{
    // Larger than both the pipe's capacity and the reader's buffer, so reads
    // come back short and the writer blocks while the reader works.
    std::vector<unsigned> samples = pattern(1001, 60, 3, 65535);
    std::string file = encode('6', 1001, 60, 65535, samples);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        for (size_t done = 0; done < file.size();) {
            ssize_t n = write(ends[1], file.data() + done, std::min<size_t>(file.size() - done, 10007));
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(ends[1]);
    });
    FILE* stream = fdopen(ends[0], "rb");
    const std::vector<unsigned char> rows = read_sample_rows(stream);
    writer.join();
    std::fclose(stream);
    EXPECT_TRUE(rows == model_samples(samples, 65535));
}

}  // namespace
