// PAM input through the PNM reader: the header of named fields, opaque rows
// as the equivalent graymap or pixmap gives them, and alpha composited over
// the background, held against a model computed in the test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/pnm_builder.h"
#include "support/sample_rows.h"
#include "support/temp_files.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_reader.h"

namespace pam_reader_tests {

using case_names::PrintTo;

// What reading every row of bytes gave: the samples, or the fault's message.
struct ReadResult {
    // Rows from top to bottom without padding, header.row_samples each. After a fault only the
    // fault is worth comparing: read_all keeps the rows before it, while read_all_at_once keeps a
    // buffer of the full size.
    std::vector<unsigned char> samples;
    // Empty when everything was read, which is why tests compare it with "" before they look at
    // the samples.
    std::string fault;
};

ReadResult read_all(const std::string& bytes, const PnmBackground& background = PnmBackground{})
{
    FilePtr stream = memory_stream(bytes);
    PnmReader reader;
    ReadResult result;
    // A header fault ends the read here, since the sizes below come from reader.header and count
    // only once the open has succeeded.
    if (const std::optional<PnmFault> fault = pnm_reader_open(reader, stream.get(), background)) {
        result.fault = fault->message;
        return result;
    }
    std::vector<unsigned char> row(reader.header.row_samples);
    for (int y = 0; y < reader.header.height; ++y) {
        PnmFault fault;
        // The samples are taken from the returned pointer, not from row, so the test does not
        // depend on where the reader put them. They are copied before the next call. Null means
        // the read failed and fault says why.
        const unsigned char* got = pnm_read_sample_row(reader, row.data(), &fault);
        if (!got) {
            result.fault = fault.message;
            return result;
        }
        result.samples.insert(result.samples.end(), got, got + reader.header.row_samples);
    }
    return result;
}

// The same rows through pnm_read_sample_rows, all at once.
ReadResult read_all_at_once(const std::string& bytes)
{
    FilePtr stream = memory_stream(bytes);
    PnmReader reader;
    ReadResult result;
    if (const std::optional<PnmFault> fault = pnm_reader_open(reader, stream.get())) {
        result.fault = fault->message;
        return result;
    }
    // One call fills the whole image, so the buffer must have its full size first: 37 x 5 RGB
    // pixels need 111 * 5 = 555 samples.
    result.samples.resize(reader.header.row_samples * static_cast<size_t>(reader.header.height));
    if (const std::optional<PnmFault> fault = pnm_read_sample_rows(reader, result.samples.data(), reader.header.height))
        result.fault = fault->message;
    return result;
}

PnmHeader header_of(const std::string& bytes)
{
    FilePtr stream = memory_stream(bytes);
    PnmReader reader;
    const std::optional<PnmFault> fault = pnm_reader_open(reader, stream.get());
    // The message is evaluated only when the check fails, that is when fault holds a value. EXPECT
    // is used because ASSERT returns without a value and cannot stand in a function that returns a
    // header.
    EXPECT_FALSE(fault) << fault->message;
    return reader.header;
}

// Sets alpha (the last channel) of every pixel of image, cycling through
// alphas, so each pixel of a row meets a different one.
void set_alphas(TestImage& image, const std::vector<unsigned>& alphas)
{
    // Samples are interleaved, so the alpha of pixel p is at p * channels + channels - 1: sample
    // 11 for pixel 2 of four channels. The cycle runs on across row ends: with 6 alphas and 37
    // pixels a row, each row starts one alpha later than the one above. alphas must not be empty,
    // as its size is the divisor.
    const size_t channels = static_cast<size_t>(image.channels);
    for (size_t p = 0; p * channels < image.samples.size(); ++p)
        image.samples[p * channels + channels - 1] = alphas[p % alphas.size()];
}

// ---- opaque tuple types against the equivalent P5 or P6 ----

struct OpaqueCase {
    std::string name;
    const char* tuple_type;  // "" for none
    int depth;
    unsigned maxval;
};

class PamOpaque : public testing::TestWithParam<OpaqueCase> {};

TEST_P(PamOpaque, RowsAreThoseOfTheEquivalentGraymapOrPixmap)
{
    // The rows are held against two references: the model computed in the test, and the reader's
    // own output for the same image as P5 or P6. The model catches a mistake that both formats
    // share, the second a difference between them.
    const OpaqueCase& c = GetParam();
    // 37 pixels: more than one vector and a tail; rows differ from each other.
    const TestImage image = patterned_image(37, 5, c.depth, c.maxval);
    const std::string pam = to_pam(image, c.tuple_type);
    const ReadResult got = read_all(pam);
    ASSERT_EQ(got.fault, "");
    EXPECT_EQ(got.samples, model_samples(image.samples, c.maxval));
    EXPECT_EQ(got.samples, read_sample_rows(to_pnm(image, c.depth == 3 ? '6' : '5')));
    // The bytes-are-samples path of a group of rows, and the group path otherwise.
    const ReadResult grouped = read_all_at_once(pam);
    ASSERT_EQ(grouped.fault, "");
    EXPECT_EQ(grouped.samples, got.samples);
    // No alpha: the background has nothing to do.
    EXPECT_EQ(read_all(pam, PnmBackground{0, 0, 0}).samples, got.samples);
}

TEST_P(PamOpaque, HeaderDescribesTheInput)
{
    const OpaqueCase& c = GetParam();
    const PnmHeader header = header_of(to_pam(patterned_image(9, 4, c.depth, c.maxval), c.tuple_type));
    EXPECT_EQ(header.format, PAM_FORMAT);
    EXPECT_EQ(header.width, 9);
    EXPECT_EQ(header.height, 4);
    EXPECT_EQ(header.maxval, c.maxval);
    EXPECT_EQ(header.components, c.depth);
    EXPECT_EQ(header.depth, c.depth);
    EXPECT_FALSE(header.alpha);
    EXPECT_FALSE(header.plain);
    // A maxval above 255 takes two bytes a sample. For RGB at maxval 1023 a row of 9 pixels is 27
    // samples and 54 raw bytes; row_samples counts samples, so it does not double.
    const int bytes = c.maxval > 255 ? 2 : 1;
    EXPECT_EQ(header.sample_bytes, bytes);
    EXPECT_EQ(header.row_samples, static_cast<size_t>(9 * c.depth));
    EXPECT_EQ(header.raw_row_bytes, static_cast<size_t>(9 * c.depth * bytes));
}

std::vector<OpaqueCase> opaque_cases()
{
    // BLACKANDWHITE stands apart from the kinds below because it is valid with maxval 1 alone; the
    // reader refuses it with 255, as the header faults further down check.
    std::vector<OpaqueCase> cases = {{"BlackAndWhite", "BLACKANDWHITE", 1, 1}};
    // With no tuple type, or one the reader does not know, the depth alone decides between grey
    // and RGB, so "CMY" at depth 3 reads just as "RGB" does.
    const struct {
        const char* name;
        const char* tuple_type;
        int depth;
    } kinds[] = {{"Grayscale", "GRAYSCALE", 1},   {"Rgb", "RGB", 3},
                 {"NoTypeDepth1", "", 1},          {"NoTypeDepth3", "", 3},
                 {"UnknownTypeDepth1", "FOO", 1},  {"UnknownTypeDepth3", "CMY", 3}};
    // Two maxvals of one byte a sample and two of two bytes, for each of the six kinds: 24 cases
    // and the one above. The name carries the maxval, as in RgbMaxval1023, which keeps the cases
    // apart.
    for (const auto& kind : kinds)
        for (const unsigned maxval : {1u, 255u, 1023u, 65535u})
            cases.push_back({std::string(kind.name) + "Maxval" + std::to_string(maxval), kind.tuple_type, kind.depth,
                             maxval});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TupleTypes, PamOpaque, testing::ValuesIn(opaque_cases()), case_names::by_name);

// ---- alpha over a background ----

struct AlphaCase {
    std::string name;
    const char* tuple_type;
    // Counts the alpha channel: 2 is grey with alpha, 4 is RGB with alpha.
    int depth;  // 2 or 4
    unsigned maxval;
};

class PamAlpha : public testing::TestWithParam<AlphaCase> {};

// One colour in two types: test goes to the model in composited, reader to the PnmReader. The two
// must be equal, or the comparison fails for a reason that is not the reader's.
struct Background {
    const char* name;
    TestColour test;
    PnmBackground reader;
};

// In the last two colours all three channels differ, so a mix-up of channels shows, which white
// and black would hide. PamAlphaWide picks its background by index 2, so keep the order or change
// it there too.
const Background backgrounds[] = {
    {"white", {255, 255, 255}, {255, 255, 255}},
    {"black", {0, 0, 0}, {0, 0, 0}},
    {"#3366cc", {0x33, 0x66, 0xcc}, {0x33, 0x66, 0xcc}},
    {"#ff8000", {0xff, 0x80, 0x00}, {0xff, 0x80, 0x00}},
};

// Alpha 0, about half, full, and others near them, over every background.
TEST_P(PamAlpha, CompositedAtTheInputsPrecisionThenRescaled)
{
    const AlphaCase& c = GetParam();
    TestImage image = patterned_image(37, 5, c.depth, c.maxval);
    // At maxval 255 these are 0, 127, 255, 128, 85 and 192. At maxval 1 the integer divisions
    // leave 0, 0, 1, 1, 0, 1, so the values stay within the range for every maxval used.
    set_alphas(image, {0, c.maxval / 2, c.maxval, (c.maxval + 1) / 2, c.maxval / 3, c.maxval - c.maxval / 4});
    const std::string pam = to_pam(image, c.tuple_type);
    for (const Background& background : backgrounds) {
        const ReadResult got = read_all(pam, background.reader);
        ASSERT_EQ(got.fault, "") << background.name;
        // The model composites in units of maxval and converts to 8 bits afterwards. Doing it the
        // other way round would round colour and alpha before the blend and could give other
        // samples.
        EXPECT_EQ(got.samples, model_samples(composited(image, background.test).samples, c.maxval))
            << "over " << background.name;
    }
    const PnmHeader header = header_of(pam);
    // components is what the caller receives, depth what the file holds. For RGB_ALPHA at maxval
    // 65535 a row gives 37 * 3 = 111 samples from 37 * 4 * 2 = 296 raw bytes.
    EXPECT_EQ(header.components, c.depth - 1);
    EXPECT_EQ(header.depth, c.depth);
    EXPECT_TRUE(header.alpha);
    EXPECT_EQ(header.row_samples, static_cast<size_t>(37 * (c.depth - 1)));
    EXPECT_EQ(header.raw_row_bytes, static_cast<size_t>(37 * c.depth * (c.maxval > 255 ? 2 : 1)));
}

// Fully opaque, the rows are those of the same samples without alpha.
TEST_P(PamAlpha, FullyOpaqueReadsAsTheGraymapOrPixmap)
{
    const AlphaCase& c = GetParam();
    TestImage image = patterned_image(37, 5, c.depth, c.maxval);
    set_alphas(image, {c.maxval});
    TestImage without = image;
    without.channels = c.depth - 1;
    without.samples.clear();
    // Leaves out the last sample of each pixel: indices 3, 7, 11 and so on at depth 4, or the odd
    // ones at depth 2. What remains is a plain grey or RGB image for to_pnm.
    for (size_t i = 0; i < image.samples.size(); ++i)
        if (i % static_cast<size_t>(c.depth) != static_cast<size_t>(c.depth - 1))
            without.samples.push_back(image.samples[i]);
    const std::string pam = to_pam(image, c.tuple_type);
    const std::vector<unsigned char> plain_rows = read_sample_rows(to_pnm(without, c.depth == 4 ? '6' : '5'));
    // Over black and over the default background the result must be the same: at full alpha the
    // background has no weight. The third check takes the same file through the call for all rows
    // at once.
    EXPECT_EQ(read_all(pam, PnmBackground{0, 0, 0}).samples, plain_rows);
    EXPECT_EQ(read_all(pam).samples, plain_rows);
    EXPECT_EQ(read_all_at_once(pam).samples, plain_rows);
}

std::vector<AlphaCase> alpha_cases()
{
    // As with the opaque types, the black and white one is valid with maxval 1 alone, so it is
    // listed by itself and not combined with the maxvals below.
    std::vector<AlphaCase> cases = {{"BlackAndWhiteAlpha", "BLACKANDWHITE_ALPHA", 2, 1}};
    // An unknown type of depth 4 is read as RGB with alpha whatever its name says: even for "CMYK"
    // the fourth channel is taken as alpha.
    const struct {
        const char* name;
        const char* tuple_type;
        int depth;
    } kinds[] = {{"GrayscaleAlpha", "GRAYSCALE_ALPHA", 2}, {"RgbAlpha", "RGB_ALPHA", 4},
                 {"NoTypeDepth2", "", 2},                   {"NoTypeDepth4", "", 4},
                 {"UnknownTypeDepth4", "CMYK", 4}};
    // Maxval 1 has only the alphas 0 and 1; 2 is the smallest with one in between (2 / 2 = 1,
    // exactly half). From 1000 on samples take two bytes, and 1000 is not one less than a power of
    // two as 1, 255, 1023 and 65535 are.
    for (const auto& kind : kinds)
        for (const unsigned maxval : {1u, 2u, 255u, 1000u, 1023u, 65535u})
            cases.push_back({std::string(kind.name) + "Maxval" + std::to_string(maxval), kind.tuple_type, kind.depth,
                             maxval});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TupleTypes, PamAlpha, testing::ValuesIn(alpha_cases()), case_names::by_name);

// Every sample value under every alpha at maxval 255, grey and colour, the
// quickest path: a whole image of 256 x 256 pixels, over each background.
TEST(PamAlphaAt255, EveryValueUnderEveryAlpha)
{
    for (const int depth : {2, 4}) {
        TestImage image{256, 256, depth, 255, {}};
        // Row a holds alpha a and column v the value v, so the 65536 pixels meet every pair once.
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned v = 0; v < 256; ++v) {
                // The colour channels are shifted by 85 each so that they differ within a pixel: v
                // = 200 gives 200, 29 and 114. Each channel still runs through all 256 values in a
                // row.
                for (int c = 0; c + 1 < depth; ++c)
                    image.samples.push_back((v + 85u * static_cast<unsigned>(c)) % 256);
                image.samples.push_back(a);
            }
        // No tuple type is written, so the reader must find the alpha from the depth of 2 or 4.
        const std::string pam = to_pam(image, "");
        for (const Background& background : backgrounds) {
            const ReadResult got = read_all(pam, background.reader);
            ASSERT_EQ(got.fault, "");
            EXPECT_EQ(got.samples, model_samples(composited(image, background.test).samples, 255))
                << "depth " << depth << " over " << background.name;
        }
    }
}

// Rows larger than the input buffer, with a header whose length puts pixel
// boundaries off the buffer's: a pixel split by a refill is put together.
TEST(PamAlphaWide, RowsLargerThanTheInputBuffer)
{
    for (const unsigned maxval : {255u, 65535u, 4000u}) {
        // A row is 70001 * 4 = 280004 bytes at maxval 255 and twice that at the other two maxvals.
        // The second row checks that the reader goes on at the right byte after the first.
        TestImage image = patterned_image(70001, 2, 4, maxval);
        set_alphas(image, {0, maxval / 2, maxval, maxval / 5});
        const std::string pam = to_pam(image, "RGB_ALPHA");
        const Background& background = backgrounds[2];
        const ReadResult got = read_all(pam, background.reader);
        ASSERT_EQ(got.fault, "");
        // Compared as a bool, so that a failure reports the maxval and not the 420006 samples.
        EXPECT_TRUE(got.samples == model_samples(composited(image, background.test).samples, maxval))
            << "maxval " << maxval;
    }
}

// ---- header syntax ----

struct SyntaxCase {
    const char* name;
    // The whole file, header and raster. A literal converted to std::string ends at its first zero
    // byte, so a raster with a zero in it needs the constructor that takes a length, as in
    // BlackAndWhiteOneIsWhite.
    std::string bytes;
    int components;
    bool alpha;
    // What the reader gives, not what the file holds: alpha is gone and the values are scaled to 8
    // bits.
    std::vector<unsigned char> samples;
};

class PamHeaderSyntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(PamHeaderSyntax, Accepted)
{
    const SyntaxCase& c = GetParam();
    const PnmHeader header = header_of(c.bytes);
    EXPECT_EQ(header.components, c.components);
    EXPECT_EQ(header.alpha, c.alpha);
    // Read over the default background, which does not show: the one case with alpha has it at
    // 0xff, fully opaque.
    const ReadResult got = read_all(c.bytes);
    EXPECT_EQ(got.fault, "");
    EXPECT_EQ(got.samples, c.samples);
}

// All but the last case have maxval 255, so the expected samples are the raster bytes themselves,
// less the alpha byte at depth 4. In the last, maxval 1 scales 1 to 255.
INSTANTIATE_TEST_SUITE_P(
    Headers, PamHeaderSyntax,
    testing::Values(
        SyntaxCase{"FieldsInAnyOrder", "P7\nMAXVAL 255\nDEPTH 1\nHEIGHT 1\nWIDTH 2\nENDHDR\n\x10\x20", 1, false,
                   {0x10, 0x20}},
        SyntaxCase{"CommentsAndBlankLines",
                   "P7\n# made by hand\nWIDTH 2\n\nHEIGHT 1 # one row\n  DEPTH 1\nMAXVAL 255\n#\nENDHDR\n\x10\x20", 1,
                   false, {0x10, 0x20}},
        SyntaxCase{"CarriageReturns", "P7\r\nWIDTH 1\r\nHEIGHT 1\r\nDEPTH 1\r\nMAXVAL 255\r\nENDHDR\r\n\x0a", 1, false,
                   {0x0a}},
        // A raster starting with a byte that looks like white space is data.
        SyntaxCase{"RasterStartsWithSpace", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\n ", 1, false,
                   {'\n', ' '}},
        // The lines join with a space: "GRAYSCALE X" is no known type, so the depth decides.
        SyntaxCase{"TupleTypeLinesJoin",
                   "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nTUPLTYPE X\nENDHDR\n\x01\x02\x03",
                   3, false, {1, 2, 3}},
        SyntaxCase{"JoinedTupleTypeUnknownDepth4",
                   "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nTUPLTYPE  ALPHA \nENDHDR\n\x01\x02\x03\xff",
                   3, true, {1, 2, 3}},
        SyntaxCase{"TupleTypeTrailingSpaces", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE  \nENDHDR\n\x07",
                   1, false, {7}},
        // Past what is kept of a tuple type, the text is still no known type.
        SyntaxCase{"LongTupleTypeEndingInAWord",
                   "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE" + std::string(300, ' ') +
                       "X\nENDHDR\n\x01\x02\x03",
                   3, false, {1, 2, 3}},
        SyntaxCase{"LongTupleTypeOverLines",
                   "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE " + std::string(300, 'G') +
                       "\nTUPLTYPE GRAYSCALE\nENDHDR\n\x01\x02\x03",
                   3, false, {1, 2, 3}},
        // Only the first image of a stream is read.
        SyntaxCase{"SecondImageIgnored",
                   "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x05P7\nWIDTH 9\nHEIGHT 9\n", 1, false, {5}},
        SyntaxCase{"BlackAndWhiteOneIsWhite",
                   "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" +
                       std::string("\x01\x00\x01", 3),
                   1, false, {255, 0, 255}}),
    case_names::by_name);

// ---- header faults ----

struct HeaderFault {
    const char* name;
    std::string bytes;
    // Compared in full, so a change to the wording of a fault in the reader has to be made here as
    // well.
    std::string message;
};

// GoogleTest finds this overload through the namespace of HeaderFault, so it must stay in the same
// one. It shows the name and the expected message in place of the raw bytes of the file.
void PrintTo(const HeaderFault& c, std::ostream* os)
{
    *os << c.name << " -> " << c.message;
}

class PamHeaderFault : public testing::TestWithParam<HeaderFault> {};

TEST_P(PamHeaderFault, RefusedNamingTheField)
{
    // The samples are not looked at: these faults come from the header, before a row is read.
    EXPECT_EQ(read_all(GetParam().bytes).fault, GetParam().message);
}

// A valid header with line replaced by replacement ("" drops it).
std::string header_with(const std::string& line, const std::string& replacement)
{
    // Valid as it stands, so that the one line replaced is the only reason for a refusal.
    std::string text = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
    // line must be one of the header's lines, written exactly: if it is not found, replace throws
    // std::out_of_range. The newline in the search keeps it from matching just the start of a
    // longer line.
    const size_t at = text.find(line + "\n");
    // The newline goes with the line, so dropping one leaves no blank line behind. A replacement
    // may hold several lines: "WIDTH 2\nWIDTH 2" is how a field comes to be given twice.
    text.replace(at, line.size() + 1, replacement.empty() ? "" : replacement + "\n");
    // The raster of 2 x 1 pixels of 3 samples, complete, so that a header wrongly accepted gives
    // no fault at all instead of one about a short row.
    return text + std::string(6, '\x01');
}

// Some cases fix the order of the checks. BlackAndWhiteDepth3 has both a depth and a maxval that
// do not suit its type, and the depth is the one named. The two cases about the maxval therefore
// write their own header with a depth that fits. WidthValueOnNextLine shows that a value must be
// on the line of its field, though fields themselves may come in any order.
INSTANTIATE_TEST_SUITE_P(
    Faults, PamHeaderFault,
    testing::Values(
        HeaderFault{"NoWidth", header_with("WIDTH 2", ""), "the PAM header has no WIDTH"},
        HeaderFault{"NoHeight", header_with("HEIGHT 1", ""), "the PAM header has no HEIGHT"},
        HeaderFault{"NoDepth", header_with("DEPTH 3", ""), "the PAM header has no DEPTH"},
        HeaderFault{"NoMaxval", header_with("MAXVAL 255", ""), "the PAM header has no MAXVAL"},
        HeaderFault{"WidthTwice", header_with("WIDTH 2", "WIDTH 2\nWIDTH 2"), "WIDTH is given twice in the PAM header"},
        HeaderFault{"HeightTwice", header_with("HEIGHT 1", "HEIGHT 1\nHEIGHT 1"),
                    "HEIGHT is given twice in the PAM header"},
        HeaderFault{"DepthTwice", header_with("DEPTH 3", "DEPTH 3\nDEPTH 3"), "DEPTH is given twice in the PAM header"},
        HeaderFault{"MaxvalTwice", header_with("MAXVAL 255", "MAXVAL 255\nMAXVAL 255"),
                    "MAXVAL is given twice in the PAM header"},
        HeaderFault{"WidthZero", header_with("WIDTH 2", "WIDTH 0"),
                    "WIDTH 0 in the header is out of range 1..2147483647"},
        HeaderFault{"HeightZero", header_with("HEIGHT 1", "HEIGHT 0"),
                    "HEIGHT 0 in the header is out of range 1..2147483647"},
        HeaderFault{"WidthAboveInt", header_with("WIDTH 2", "WIDTH 2147483648"),
                    "WIDTH 2147483648 in the header is out of range 1..2147483647"},
        HeaderFault{"MaxvalZero", header_with("MAXVAL 255", "MAXVAL 0"),
                    "MAXVAL 0 in the header is out of range 1..65535"},
        HeaderFault{"MaxvalAboveLimit", header_with("MAXVAL 255", "MAXVAL 65536"),
                    "MAXVAL 65536 in the header is out of range 1..65535"},
        HeaderFault{"DepthZero", header_with("DEPTH 3", "DEPTH 0"), "DEPTH 0 in the header is out of range 1..4"},
        HeaderFault{"WidthNotANumber", header_with("WIDTH 2", "WIDTH two"),
                    "the WIDTH in the header is not an unsigned decimal number: found 't'"},
        HeaderFault{"WidthWithoutValue", header_with("WIDTH 2", "WIDTH"), "WIDTH in the PAM header has no value"},
        HeaderFault{"WidthValueOnNextLine", header_with("WIDTH 2", "WIDTH\n2"),
                    "WIDTH in the PAM header has no value"},
        HeaderFault{"TrailingWord", header_with("HEIGHT 1", "HEIGHT 1 row"),
                    "unexpected character 'r' after the HEIGHT in the header"},
        HeaderFault{"NumberRunsOn", header_with("HEIGHT 1", "HEIGHT 1x"),
                    "unexpected character 'x' after the HEIGHT in the header"},
        HeaderFault{"UnknownField", header_with("TUPLTYPE RGB", "COLOURS 3"), "unknown field 'COLOURS' in the PAM header"},
        HeaderFault{"LowerCaseField", header_with("WIDTH 2", "width 2"), "unknown field 'width' in the PAM header"},
        HeaderFault{"UnprintableField", header_with("WIDTH 2", "W\x01"), "unknown field 'W\\x01' in the PAM header"},
        HeaderFault{"GrayscaleDepth3", header_with("TUPLTYPE RGB", "TUPLTYPE GRAYSCALE"),
                    "DEPTH 3 in the header does not suit TUPLTYPE GRAYSCALE, which has depth 1"},
        HeaderFault{"RgbAlphaDepth3", header_with("TUPLTYPE RGB", "TUPLTYPE RGB_ALPHA"),
                    "DEPTH 3 in the header does not suit TUPLTYPE RGB_ALPHA, which has depth 4"},
        HeaderFault{"RgbDepth1", header_with("DEPTH 3", "DEPTH 1"),
                    "DEPTH 1 in the header does not suit TUPLTYPE RGB, which has depth 3"},
        HeaderFault{"GrayscaleAlphaDepth3", header_with("TUPLTYPE RGB", "TUPLTYPE GRAYSCALE_ALPHA"),
                    "DEPTH 3 in the header does not suit TUPLTYPE GRAYSCALE_ALPHA, which has depth 2"},
        // White space at the end of a tuple type line, however long, is dropped.
        HeaderFault{"GrayscaleWithLongTrailingSpace",
                    header_with("TUPLTYPE RGB", "TUPLTYPE GRAYSCALE \t" + std::string(300, ' ')),
                    "DEPTH 3 in the header does not suit TUPLTYPE GRAYSCALE, which has depth 1"},
        HeaderFault{"BlackAndWhiteDepth3", header_with("TUPLTYPE RGB", "TUPLTYPE BLACKANDWHITE"),
                    "DEPTH 3 in the header does not suit TUPLTYPE BLACKANDWHITE, which has depth 1"},
        HeaderFault{"BlackAndWhiteMaxval255", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01",
                    "MAXVAL 255 in the header does not suit TUPLTYPE BLACKANDWHITE, which has maxval 1"},
        HeaderFault{"BlackAndWhiteAlphaMaxval3",
                    "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 3\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n\x01\x01",
                    "MAXVAL 3 in the header does not suit TUPLTYPE BLACKANDWHITE_ALPHA, which has maxval 1"},
        HeaderFault{"RunOnMagic", "P7WIDTH 1\n", "unexpected character 'W' after the magic number in the header"},
        HeaderFault{"NoEndOfHeader", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n",
                    "premature end of file in the PAM header, before ENDHDR"},
        HeaderFault{"MagicP8", "P8\nWIDTH 1\n", "bad magic number 'P8': not a PBM, PGM, PPM or PAM file"}),
    case_names::by_name);

// A depth beyond four under an unknown tuple type names the depth.
TEST(PamHeader, DepthBeyondFourIsNamed)
{
    // From the first depth too many to the largest 32-bit unsigned value, which must be printed
    // whole and not wrap to a small or negative number. No raster follows, as the header is
    // refused before a row is read.
    for (const unsigned depth : {5u, 16u, 4294967295u}) {
        const std::string pam = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH " + std::to_string(depth) +
                                "\nMAXVAL 255\nTUPLTYPE CMYK_ALPHA\nENDHDR\n";
        EXPECT_EQ(read_all(pam).fault, "DEPTH " + std::to_string(depth) + " in the header is out of range 1..4");
    }
}

// ---- truncation ----

// Cut anywhere before the header ends, the file is short in the header;
// cut after it, in the first row.
TEST(PamTruncation, InsideTheHeader)
{
    const std::string header = "P7\nWIDTH 2\n# note\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    // The offset at which "ENDHDR\n" starts.
    const size_t end_of_fields = header.size() - std::string("ENDHDR\n").size();
    // Starts at 2 to keep the magic number whole. The cuts fall inside field names, numbers and
    // the comment too: a file ending after "WID" or "WIDTH" is reported as short, not as having an
    // unknown field or a missing value.
    for (size_t cut = 2; cut < header.size(); ++cut) {
        const std::string fault = read_all(header.substr(0, cut)).fault;
        // ENDHDR is 6 characters, so at end_of_fields + 6 only its newline is missing. The reader
        // takes that as a finished header, and the fault moves on to row 0. It is the one cut that
        // reaches the else branch.
        if (cut < end_of_fields + 6)
            EXPECT_EQ(fault, "premature end of file in the PAM header, before ENDHDR") << "cut at " << cut;
        else
            EXPECT_EQ(fault, "premature end of file in row 0") << "cut at " << cut;
    }
}

struct RowCutCase {
    const char* name;
    int depth;
    unsigned maxval;
};

class PamTruncatedRows : public testing::TestWithParam<RowCutCase> {};

// Cut at every byte of the raster: the fault names the row that was cut.
TEST_P(PamTruncatedRows, NamesTheRowCut)
{
    const RowCutCase& c = GetParam();
    const TestImage image = patterned_image(3, 4, c.depth, c.maxval);
    const std::string pam = to_pam(image, "");
    const size_t row_bytes = 3u * static_cast<size_t>(c.depth) * (c.maxval > 255 ? 2 : 1);
    // Counted back from the end, so the test need not know how long a header to_pam writes.
    const size_t raster = pam.size() - 4 * row_bytes;
    // Stops one byte short of the full raster, so every cut must give a fault.
    for (size_t kept = 0; kept < 4 * row_bytes; ++kept) {
        const std::string cut = pam.substr(0, raster + kept);
        // Whole rows kept give the index of the row that is short. With rows of 18 bytes (Rgb16),
        // 17 kept bytes name row 0; 18 name row 1, of which nothing is left.
        const std::string expected = "premature end of file in row " + std::to_string(kept / row_bytes);
        EXPECT_EQ(read_all(cut).fault, expected) << kept << " bytes of the raster";
        // A single call for all rows must still name the row that was cut, not the first of the
        // group.
        EXPECT_EQ(read_all_at_once(cut).fault, expected) << kept << " bytes of the raster, all rows at once";
    }
}

// One and two bytes a sample, with and without alpha, and a maxval of 100 beside the full ranges
// of 255 and 65535.
INSTANTIATE_TEST_SUITE_P(Rows, PamTruncatedRows,
                         testing::Values(RowCutCase{"Grey8", 1, 255}, RowCutCase{"Rgb16", 3, 65535},
                                         RowCutCase{"GreyAlpha8", 2, 255}, RowCutCase{"GreyAlpha100", 2, 100},
                                         RowCutCase{"RgbAlpha8", 4, 255}, RowCutCase{"RgbAlpha16", 4, 65535}),
                         case_names::by_name);

// ---- samples above maxval ----

struct OverCase {
    const char* name;
    int depth;
    unsigned maxval;
    int channel;  // the sample set above maxval in pixel 2 of row 1
};

class PamOverMaxval : public testing::TestWithParam<OverCase> {};

// Colour or alpha, the sample is named with its pixel's column.
TEST_P(PamOverMaxval, NamesRowAndColumn)
{
    const OverCase& c = GetParam();
    TestImage image = patterned_image(4, 3, c.depth, c.maxval);
    // The smallest value that is too large. It must still fit the sample's bytes, so the cases use
    // maxvals such as 254 and 65534: with 255 it would be 256, which one byte cannot hold.
    const unsigned bad = c.maxval + 1;
    // Row 1, column 2 of a width of 4 is pixel 6, so for RgbAlphaAlpha this is sample 6 * 4 + 3 =
    // 27. The message gives column 2 whichever channel is at fault, since it counts pixels and not
    // samples.
    image.samples[static_cast<size_t>((1 * 4 + 2) * c.depth + c.channel)] = bad;
    const std::string message = "sample value " + std::to_string(bad) + " at row 1, column 2 exceeds maxval " +
                                std::to_string(c.maxval);
    EXPECT_EQ(read_all(to_pam(image, "")).fault, message);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, PamOverMaxval,
    testing::Values(OverCase{"Grey", 1, 100, 0}, OverCase{"RgbBlue", 3, 1000, 2},
                    OverCase{"GreyAlphaValue", 2, 100, 0}, OverCase{"GreyAlphaAlpha", 2, 100, 1},
                    OverCase{"RgbAlphaGreen", 4, 254, 1}, OverCase{"RgbAlphaAlpha", 4, 254, 3},
                    OverCase{"RgbAlphaAlpha16", 4, 40000, 3}, OverCase{"RgbAlphaRed16", 4, 65534, 0}),
    case_names::by_name);

// ---- the background at the input's precision ----

TEST(PamBackground, ScaledAndGreyAsDocumented)
{
    struct Scaled {
        unsigned c, maxval;
        uint32_t expected;  // round(c * maxval / 255), worked out by hand
    };
    // The results lie close to where rounding turns: 128 / 255 = 0.502 gives 1 and 127 / 255 =
    // 0.498 gives 0 at maxval 1. 51 * 1023 / 255 = 204.6 gives 205 and 1000 / 255 = 3.92 gives 4,
    // where cutting off the fraction would give 204 and 3. 128 * 65535 / 255 is exactly 128 * 257
    // = 32896.
    const Scaled scaled[] = {{255, 65535, 65535}, {0, 65535, 0}, {128, 1, 1}, {127, 1, 0},
                             {51, 1023, 205},     {1, 1000, 4},  {128, 65535, 32896}};
    for (const Scaled& s : scaled)
        EXPECT_EQ(pnm_background_at(s.c, s.maxval), s.expected) << s.c << " at maxval " << s.maxval;
    // 0.299 * 51 + 0.587 * 102 + 0.114 * 204 = 98.379; 0.299 * 255 + 0.587 * 128 = 151.381.
    EXPECT_EQ(pnm_background_grey(PnmBackground{0x33, 0x66, 0xcc}), 98u);
    EXPECT_EQ(pnm_background_grey(PnmBackground{0xff, 0x80, 0x00}), 151u);
    // The three weights add up to 1, so white must stay exactly 255 and black 0; a grey of 254
    // would darken an image laid over white.
    EXPECT_EQ(pnm_background_grey(PnmBackground{255, 255, 255}), 255u);
    EXPECT_EQ(pnm_background_grey(PnmBackground{0, 0, 0}), 0u);
}

}  // namespace pam_reader_tests
