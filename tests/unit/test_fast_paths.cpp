// The fast paths of the PNM reader's sample rows (the rows the converter hands
// to libjpeg): the vectorised raw rescaling, the bitmap table, the windows of
// the plain scanner and the vectorised maxval check, against rows whose
// samples are known by construction and brought to 8 bits by the formula,
// with the awkward positions visited: vector tails, every offset of a number
// or a comment in a window, buffer refills, and an offending sample in every
// lane.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/death_message.h"
#include "support/pnm_header_text.h"
#include "support/sample_rows.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

// Sample k of an image: spread over 0..maxval, high and low bytes unrelated,
// and the extremes present.
unsigned spread_sample(size_t k, size_t count, unsigned maxval)
{
    if (k == 0)
        return maxval;
    if (k + 1 == count)
        return 0;
    return static_cast<unsigned>((k * 40503u + (k >> 3) * 977u) % (maxval + 1u));
}

struct RawCase {
    const char* name;
    char magic;
    unsigned maxval;
};

class RawRows : public testing::TestWithParam<RawCase> {};

// Widths around the vector steps of the widening (8 and 16 samples) and odd.
TEST_P(RawRows, EveryWidthReadsWhatWasWritten)
{
    const RawCase& c = GetParam();
    const int channels = c.magic == '6' ? 3 : 1;
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 63, 64, 65, 100, 257}) {
        const int height = 3;
        const size_t count = static_cast<size_t>(width * height * channels);
        std::vector<unsigned> samples;
        std::string file = pnm_header_text(c.magic, width, height, c.maxval);
        for (size_t k = 0; k < count; ++k) {
            const unsigned v = spread_sample(k, count, c.maxval);
            samples.push_back(v);
            if (c.maxval > 255)
                file += static_cast<char>(v >> 8);  // big-endian
            file += static_cast<char>(v & 255);
        }
        ASSERT_EQ(read_sample_rows(file), model_samples(samples, c.maxval)) << "width " << width;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RawRows,
    testing::Values(RawCase{"Grey8", '5', 255}, RawCase{"Grey8Maxval200", '5', 200}, RawCase{"Grey16", '5', 65535},
                    RawCase{"Grey1023", '5', 1023}, RawCase{"Colour8", '6', 255}, RawCase{"Colour16", '6', 65535},
                    RawCase{"Colour1023", '6', 1023}, RawCase{"Colour256", '6', 256}),
    case_names::by_name);

TEST(RawBitmapRows, EveryWidthReadsWhatWasWritten)
{
    for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 23, 24, 25, 63, 64, 65, 1001}) {
        const int height = 3;
        std::vector<unsigned> samples;
        std::string file = pnm_header_text('4', width, height, 1);
        for (int y = 0; y < height; ++y) {
            std::string bytes(static_cast<size_t>((width + 7) / 8), '\xff');  // padding bits set
            for (int x = 0; x < width; ++x) {
                const unsigned h = static_cast<unsigned>(x * 31 + y * 7 + x * x) * 2654435761u;
                const bool black = (h >> 29) & 1u;
                samples.push_back(black ? 0 : 1);
                if (!black)
                    bytes[static_cast<size_t>(x / 8)] = static_cast<char>(bytes[static_cast<size_t>(x / 8)] & ~(0x80 >> (x % 8)));
            }
            file += bytes;
        }
        ASSERT_EQ(read_sample_rows(file), model_samples(samples, 1)) << "width " << width;
    }
}

// Plain bitmap rows, one digit a sample, at widths around the eight samples of
// a bitmap byte: no other unit test reads a plain bitmap row of more than five
// samples, so a sample read wrong in one position of eight was seen only by
// the end-to-end tests.
namespace plain_bitmap_rows {

using case_names::PrintTo;

struct PlainBitmapCase {
    const char* name;
    const char* separator;  // after every digit
};

class PlainBitmapRows : public testing::TestWithParam<PlainBitmapCase> {};

TEST_P(PlainBitmapRows, EveryWidthReadsWhatWasWritten)
{
    const PlainBitmapCase& c = GetParam();
    for (int width : {1, 2, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1001}) {
        const int height = 3;
        std::vector<unsigned> samples;
        std::string file = pnm_header_text('1', width, height, 1);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned h = static_cast<unsigned>(x * 31 + y * 7 + x * x) * 2654435761u;
                const bool black = (h >> 29) & 1u;
                samples.push_back(black ? 0 : 1);
                file += black ? '1' : '0';
                file += c.separator;
            }
            file += '\n';
        }
        ASSERT_EQ(read_sample_rows(file), model_samples(samples, 1)) << "width " << width;
    }
}

INSTANTIATE_TEST_SUITE_P(Separators, PlainBitmapRows,
                         testing::Values(PlainBitmapCase{"None", ""}, PlainBitmapCase{"Space", " "},
                                         PlainBitmapCase{"Tab", "\t"}, PlainBitmapCase{"CarriageReturn", "\r\n"}),
                         case_names::by_name);

}  // namespace plain_bitmap_rows

// Plain data: every separator, numbers of one to ten digits (leading zeros
// included), and the whole text shifted by 0..72 bytes, so that every number,
// separator and comment falls at every offset of the scanner's 64-byte windows.

const char* const separators[] = {" ", "\t", "\n", "\r", "\v", "\f", "  ", " \n\t", "\r\n", "\n\n\n\n\n\n\n\n\n\n"};

// v written with at least digits digits, padded with leading zeros.
std::string padded(unsigned v, size_t digits)
{
    std::string text = std::to_string(v);
    return text.size() < digits ? std::string(digits - text.size(), '0') + text : text;
}

struct PlainText {
    std::string file;
    std::vector<unsigned> samples;
    unsigned maxval;
};

// with_comments puts comments of growing length between some numbers, one of
// them right after a number.
PlainText plain_text(char magic, int width, int height, unsigned maxval, size_t shift, bool with_comments)
{
    const int channels = magic == '3' ? 3 : 1;
    const size_t count = static_cast<size_t>(width * height * channels);
    PlainText text;
    text.maxval = maxval;
    text.file = pnm_header_text(magic, width, height, maxval) + std::string(shift, ' ');
    for (size_t k = 0; k < count; ++k) {
        const unsigned v = spread_sample(k * 3 + shift, count * 3 + shift, maxval);
        text.samples.push_back(v);
        text.file += padded(v, k % 11);
        if (with_comments && k % 9 == 4)
            text.file += (k % 2 ? "#" : " #") + std::string(k % 71, 'c') + (k % 4 == 1 ? "\r" : "\n");
        else
            text.file += separators[k % std::size(separators)];
    }
    return text;
}

TEST(PlainRows, EveryWindowOffset)
{
    for (size_t shift = 0; shift <= 72; ++shift) {
        const PlainText grey = plain_text('2', 50, 3, 65535, shift, false);
        ASSERT_EQ(read_sample_rows(grey.file), model_samples(grey.samples, grey.maxval)) << "grey, shifted by " << shift;
        const PlainText colour = plain_text('3', 17, 3, 1000, shift, false);
        ASSERT_EQ(read_sample_rows(colour.file), model_samples(colour.samples, colour.maxval)) << "colour, shifted by " << shift;
    }
}

TEST(PlainRows, CommentsAtEveryWindowOffset)
{
    for (size_t shift = 0; shift <= 72; ++shift) {
        const PlainText grey = plain_text('2', 40, 2, 255, shift, true);
        ASSERT_EQ(read_sample_rows(grey.file), model_samples(grey.samples, grey.maxval)) << "grey, shifted by " << shift;
        const PlainText colour = plain_text('3', 15, 2, 65535, shift, true);
        ASSERT_EQ(read_sample_rows(colour.file), model_samples(colour.samples, colour.maxval)) << "colour, shifted by " << shift;
    }
}

// Every sample value, each written with leading zeros to one to seven
// digits: numbers of every length and value through the arithmetic of the
// window scanner.
TEST(PlainRows, EveryValueInEveryLength)
{
    const int width = 4096, height = 16;
    std::string file = pnm_header_text('2', width, height, 65535);
    std::vector<unsigned> samples;
    for (unsigned v = 0; v < 65536; ++v) {
        samples.push_back(v);
        file += padded(v, 1 + (v * 5 + v / 7) % 7) + (v % 5 == 4 ? "\n" : " ");
    }
    EXPECT_EQ(read_sample_rows(file), model_samples(samples, 65535));
}

// One-digit numbers with one byte of white space between them: four numbers
// end in every eight bytes, the most the gather of the AVX2 window takes at
// once, so that every lane of it that can hold a number does.
TEST(PlainRows, OneDigitNumbersFillEveryGatherLane)
{
    for (size_t shift = 0; shift < 16; ++shift) {
        const int width = 300, height = 2;
        // maxval 99, so that a digit read wrong is a wrong sample, not a fault.
        std::string file = pnm_header_text('2', width, height, 99) + std::string(shift, ' ');
        std::vector<unsigned> values;
        for (size_t k = 0; k < static_cast<size_t>(width * height); ++k) {
            values.push_back(static_cast<unsigned>((k * 7 + shift) % 10));
            file += static_cast<char>('0' + values.back());
            file += k % 37 == 36 ? '\n' : ' ';
        }
        ASSERT_EQ(read_sample_rows(file), model_samples(values, 99)) << "shifted by " << shift;
    }
}

// Several megabytes: many refills of the reader's buffer, each splitting
// whatever it falls on.
TEST(PlainRows, AcrossManyBufferRefills)
{
    const PlainText colour = plain_text('3', 1009, 97, 65535, 5, true);
    ASSERT_GT(colour.file.size(), 4u * 256 * 1024);
    EXPECT_EQ(read_sample_rows(colour.file), model_samples(colour.samples, colour.maxval));
    const PlainText grey = plain_text('2', 3001, 131, 255, 0, false);
    ASSERT_GT(grey.file.size(), 4u * 256 * 1024);
    EXPECT_EQ(read_sample_rows(grey.file), model_samples(grey.samples, grey.maxval));
}

struct BadPlainCase {
    const char* name;
    char magic;
    unsigned maxval;
    size_t at;             // the sample replaced
    std::string written;   // what stands in its place
    std::string message;   // literal
};

class BadPlainData : public testing::TestWithParam<BadPlainCase> {};

// A fault far enough into a long row that the windows scan it, at several
// offsets in a window. Samples are "1", two bytes with their separator.
TEST_P(BadPlainData, StopsWithMessage)
{
    const BadPlainCase& c = GetParam();
    const int width = 120;
    const int channels = c.magic == '3' ? 3 : 1;
    std::string file = pnm_header_text(c.magic, width, 1, c.maxval);
    for (size_t k = 0; k < static_cast<size_t>(width * channels); ++k)
        file += (k == c.at ? c.written : std::string("1")) + " ";
    EXPECT_EXIT(read_sample_rows(file), testing::ExitedWithCode(1), literal_regex(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadPlainData,
    testing::Values(
        BadPlainCase{"LetterFirst", '2', 9, 0, "x", "unexpected character 'x' in the plain data at row 0, column 0"},
        BadPlainCase{"LetterInFirstWindow", '2', 9, 17, "x", "unexpected character 'x' in the plain data at row 0, column 17"},
        BadPlainCase{"LetterAtWindowEnd", '2', 9, 31, "x", "unexpected character 'x' in the plain data at row 0, column 31"},
        BadPlainCase{"LetterAfterWindow", '2', 9, 32, "x", "unexpected character 'x' in the plain data at row 0, column 32"},
        BadPlainCase{"NumberRunsIntoLetter", '2', 99, 20, "12x", "unexpected character 'x' in the plain data at row 0, column 21"},
        BadPlainCase{"Sign", '2', 9, 45, "-1", "unexpected character '-' in the plain data at row 0, column 45"},
        // The bytes on either side of the digits.
        BadPlainCase{"Slash", '2', 9, 19, "1/1", "unexpected character '/' in the plain data at row 0, column 20"},
        BadPlainCase{"Colon", '3', 9, 22, "1:1", "unexpected character ':' in the plain data at row 0, column 7"},
        BadPlainCase{"Plus", '3', 9, 46, "+1", "unexpected character '+' in the plain data at row 0, column 15"},
        BadPlainCase{"NulByte", '2', 9, 25, std::string(1, '\0'), "unexpected character '\\x00' in the plain data at row 0, column 25"},
        BadPlainCase{"HighByte", '3', 9, 50, "\xb2", "unexpected character '\\xb2' in the plain data at row 0, column 16"},
        BadPlainCase{"AboveMaxval", '3', 255, 40, "256", "sample value 256 at row 0, column 13 exceeds maxval 255"},
        BadPlainCase{"SevenDigits", '3', 65535, 41, "1234567", "sample value over 65535 at row 0, column 13 exceeds maxval 65535"},
        BadPlainCase{"EightDigits", '2', 65535, 20, "12345678", "sample value over 65535 at row 0, column 20 exceeds maxval 65535"},
        BadPlainCase{"JustAboveLargestMaxval", '2', 65535, 33, "65536", "sample value over 65535 at row 0, column 33 exceeds maxval 65535"}),
    case_names::by_name);

struct AboveMaxvalCase {
    const char* name;
    char magic;
    unsigned maxval;
    int width;
};

class AboveMaxvalInEveryLane : public testing::TestWithParam<AboveMaxvalCase> {};

// The check goes four samples at a time: one sample above maxval must be
// found whichever lane, or tail, it is in; the row around it is at maxval.
TEST_P(AboveMaxvalInEveryLane, IsFound)
{
    const AboveMaxvalCase& c = GetParam();
    const int channels = c.magic == '6' || c.magic == '3' ? 3 : 1;
    const bool plain = c.magic == '2' || c.magic == '3';
    const size_t count = static_cast<size_t>(c.width * channels);
    for (size_t at = 0; at < count; ++at) {
        std::string file = pnm_header_text(c.magic, c.width, 2, c.maxval);
        for (size_t k = 0; k < 2 * count; ++k) {
            const unsigned v = k == count + at ? c.maxval + 1 : c.maxval;
            if (plain) {
                file += std::to_string(v) + " ";
            } else {
                if (c.maxval > 255)
                    file += static_cast<char>(v >> 8);
                file += static_cast<char>(v & 255);
            }
        }
        const std::string message = "sample value " + std::to_string(c.maxval + 1) + " at row 1, column " +
                                    std::to_string(at / static_cast<size_t>(channels)) + " exceeds maxval " +
                                    std::to_string(c.maxval);
        EXPECT_EXIT(read_sample_rows(file), testing::ExitedWithCode(1), literal_regex(message)) << "sample " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AboveMaxvalInEveryLane,
    testing::Values(AboveMaxvalCase{"Colour1023", '6', 1023, 3}, AboveMaxvalCase{"Grey1000", '5', 1000, 9},
                    AboveMaxvalCase{"Grey200", '5', 200, 6}, AboveMaxvalCase{"PlainColour255", '3', 255, 3},
                    AboveMaxvalCase{"PlainGrey65534", '2', 65534, 5}),
    case_names::by_name);

namespace above_maxval_among_zeros {

using case_names::PrintTo;

struct LoneAboveMaxvalCase {
    const char* name;
    char magic;
    unsigned maxval;
    unsigned above;  // the one sample above maxval
    int width;
};

class AboveMaxvalAmongZeros : public testing::TestWithParam<LoneAboveMaxvalCase> {};

// The 16-bit rescaling flags a run by the or of its samples and only then
// looks for the sample above maxval. Among samples at maxval (as above) the
// others raise that flag themselves; among zeros the one sample must raise it
// alone, whatever lane it is in and however its two bytes are laid out.
TEST_P(AboveMaxvalAmongZeros, IsFound)
{
    const LoneAboveMaxvalCase& c = GetParam();
    const size_t channels = c.magic == '6' ? 3 : 1;
    const size_t count = static_cast<size_t>(c.width) * channels;
    for (size_t at = 0; at < count; ++at) {
        std::string file = pnm_header_text(c.magic, c.width, 2, c.maxval);
        for (size_t k = 0; k < 2 * count; ++k) {
            const unsigned v = k == count + at ? c.above : 0;
            if (c.maxval > 255)
                file += static_cast<char>(v >> 8);
            file += static_cast<char>(v & 255);
        }
        const std::string message = "sample value " + std::to_string(c.above) + " at row 1, column " +
                                    std::to_string(at / channels) + " exceeds maxval " + std::to_string(c.maxval);
        EXPECT_EXIT(read_sample_rows(file), testing::ExitedWithCode(1), literal_regex(message)) << "sample " << at;
    }
}

// Maxvals 1023, 4095, 32767 and 65534 take the rescaling loop, 1000 and 200
// the table. With their bytes the wrong way round, 1024, 1025, 4096 and 32768
// would be within maxval.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AboveMaxvalAmongZeros,
    testing::Values(LoneAboveMaxvalCase{"Grey1023", '5', 1023, 1024, 35},
                    LoneAboveMaxvalCase{"Colour1023", '6', 1023, 1025, 12},
                    LoneAboveMaxvalCase{"Grey4095", '5', 4095, 4096, 35},
                    LoneAboveMaxvalCase{"Grey32767", '5', 32767, 32768, 35},
                    LoneAboveMaxvalCase{"Grey65534", '5', 65534, 65535, 35},
                    LoneAboveMaxvalCase{"Grey1000", '5', 1000, 1001, 35},
                    LoneAboveMaxvalCase{"Grey200", '5', 200, 201, 35}),
    case_names::by_name);

}  // namespace above_maxval_among_zeros

}  // namespace
