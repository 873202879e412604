// read_exif_file on each of its four forms: what it takes as the payload,
// what it refuses and why, and where it leaves the stream (it must never read
// past the segment it stops at, nor more than one byte past the limit of a
// form that takes the whole file); and a failed read, told from the end of
// the file in every form.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "markers/exif_file.h"
#include "support/case_names.h"
#include "support/metadata_builder.h"
#include "support/scripted_stream.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

using namespace std::string_literals;

const std::string kSoi = "\xFF\xD8"s;
const std::string kEoi = "\xFF\xD9"s;

std::string segment(int marker, const std::string& payload)
{
    return "\xFF"s + static_cast<char>(marker) + big_endian_16(static_cast<unsigned>(payload.size() + 2)) +
           payload;
}

const std::string kApp0 = segment(0xE0, "JFIF\0\x01\x02\0\0\x01\0\x01\0\0"s);
const std::string kXmp = segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>"s);
const std::string kExif = exif_payload(40);
const std::string kSos = segment(0xDA, "\x01\x01\0\0\x3F\0"s);
// What follows the segment the reader stops at: never to be read.
const std::string kRest = "\x12\x34 entropy-coded data"s;

struct ExifCase {
    const char* name;
    std::string file;
    ExifForm form;
    FailureCode fault;
    std::string payload;     // when there is no fault
    uintmax_t expected = 0;  // when there is one
    uintmax_t got = 0;
    long stops_at = -1;      // where the stream must stand afterwards; -1: not checked
};

const std::string kBig = exif_payload(40000);
const std::string kLargestExif = exif_payload(65533);

// exiftool's form: the payload without its 6-byte identifier.
std::string bare(const std::string& payload) { return payload.substr(6); }
const std::string kBareMotorola = bare(exif_payload(40));
const std::string kBareIntel = bare(exif_payload(40, TiffOrder::little_endian));
const std::string kLargestBare = bare(kLargestExif);

const ExifCase exif_cases[] = {
    // Length-prefixed, as it always was, and now up to 65535.
    {"PrefixedExif", big_endian_16(42) + kExif + kRest, ExifForm::length_prefixed, FailureCode::none,
     kExif, 0, 0, 42},
    {"PrefixedAnyBytes", "\x00\x05\xFF\xD8\x00"s, ExifForm::length_prefixed, FailureCode::none,
     "\xFF\xD8\x00"s},
    {"PrefixedLengthTwo", "\x00\x02" "after"s, ExifForm::length_prefixed, FailureCode::none, "", 0, 0, 2},
    {"PrefixedAbove32767", big_endian_16(40002) + kBig, ExifForm::length_prefixed, FailureCode::none,
     kBig},
    {"PrefixedLargest", big_endian_16(65535) + kLargestExif + kRest, ExifForm::length_prefixed,
     FailureCode::none, kLargestExif, 0, 0, 65535},
    {"PrefixedShort", "\xFF\xFF" "abc"s, ExifForm::length_prefixed, FailureCode::exif_short_payload, "",
     65533, 3},
    {"PrefixedLengthOne", "\x00\x01" "abc"s, ExifForm::length_prefixed, FailureCode::exif_invalid_length, "", 1},
    {"ExButNotExif", "Exabcdef"s, ExifForm::length_prefixed, FailureCode::exif_short_payload, "", 17782, 6},
    {"ExifWithoutNuls", "Exif" + std::string(17780, 'z'), ExifForm::length_prefixed, FailureCode::none,
     "if" + std::string(17780, 'z')},
    {"Empty", "", ExifForm::length_prefixed, FailureCode::exif_no_length, ""},
    {"OneByte", "E", ExifForm::length_prefixed, FailureCode::exif_no_length, ""},
    // Raw: the whole file.
    {"Raw", kExif, ExifForm::raw, FailureCode::none, kExif},
    {"RawIdentifierAlone", "Exif\0\0"s, ExifForm::raw, FailureCode::none, "Exif\0\0"s},
    {"RawLargest", kLargestExif, ExifForm::raw, FailureCode::none, kLargestExif},
    // Too large: settled by one byte past the limit, and nothing more is read.
    {"RawOneTooMany", kLargestExif + "x", ExifForm::raw, FailureCode::exif_raw_too_large, "", 65533, 0,
     65534},
    {"RawFarTooLarge", exif_payload(200000), ExifForm::raw, FailureCode::exif_raw_too_large, "", 65533, 0,
     65534},
    // Bare, as exiftool writes it: a TIFF header first, the identifier put in front.
    {"BareBigEndian", kBareMotorola, ExifForm::bare_tiff, FailureCode::none, "Exif\0\0"s + kBareMotorola},
    {"BareLittleEndian", kBareIntel, ExifForm::bare_tiff, FailureCode::none, "Exif\0\0"s + kBareIntel},
    {"BareHeaderAlone", "II*\0"s, ExifForm::bare_tiff, FailureCode::none, "Exif\0\0II*\0"s},
    {"BareLargest", kLargestBare, ExifForm::bare_tiff, FailureCode::none, kLargestExif},
    {"BareOneTooMany", kLargestBare + "x", ExifForm::bare_tiff, FailureCode::exif_bare_too_large, "", 65527,
     0, 65528},
    {"BareFarTooLarge", bare(exif_payload(200000, TiffOrder::little_endian)), ExifForm::bare_tiff,
     FailureCode::exif_bare_too_large, "", 65527, 0, 65528},
    // Order marks without 42 after them, or mixed, are lengths as before.
    {"MotorolaMarkWithout42", "MM\0\x2B" "abc"s, ExifForm::length_prefixed, FailureCode::exif_short_payload,
     "", 19787, 5},
    {"IntelMarkWith42BigEndian", "II\0\x2A"s, ExifForm::length_prefixed, FailureCode::exif_short_payload,
     "", 18759, 2},
    {"MixedMarks", "MI\0\x2A"s, ExifForm::length_prefixed, FailureCode::exif_short_payload, "", 19783, 2},
    {"MarkCutShort", "MM\0"s, ExifForm::length_prefixed, FailureCode::exif_short_payload, "", 19787, 1},
    {"MarkAlone", "II"s, ExifForm::length_prefixed, FailureCode::exif_short_payload, "", 18759, 0},
    // JPEG: the first APP1 that is Exif, found before the first scan.
    {"JpegExifAfterApp0", kSoi + kApp0 + segment(0xE1, kExif) + kSos + kRest, ExifForm::jpeg,
     FailureCode::none, kExif, 0, 0, static_cast<long>(2 + kApp0.size() + 4 + kExif.size())},
    {"JpegXmpSkipped", kSoi + kXmp + segment(0xE1, kExif) + kSos, ExifForm::jpeg, FailureCode::none, kExif},
    {"JpegFirstExifWins", kSoi + segment(0xE1, kExif) + segment(0xE1, exif_payload(30)), ExifForm::jpeg,
     FailureCode::none, kExif},
    {"JpegLargestExif", kSoi + segment(0xE1, kLargestExif) + kEoi, ExifForm::jpeg, FailureCode::none, kLargestExif},
    {"JpegFillBytesBeforeMarker", kSoi + "\xFF\xFF"s + segment(0xE1, kExif), ExifForm::jpeg,
     FailureCode::none, kExif},
    {"JpegShortApp1Skipped", kSoi + segment(0xE1, "Exif\0"s) + segment(0xE1, kExif), ExifForm::jpeg,
     FailureCode::none, kExif},
    {"JpegWithoutExif", kSoi + kApp0 + kXmp + kSos + segment(0xE1, kExif), ExifForm::jpeg,
     FailureCode::exif_jpeg_without_exif, "", 2 + kApp0.size() + kXmp.size(), 0,
     static_cast<long>(2 + kApp0.size() + kXmp.size() + 2)},
    {"JpegEndsAtEoi", kSoi + kApp0 + kEoi + segment(0xE1, kExif), ExifForm::jpeg,
     FailureCode::exif_jpeg_without_exif, "", 2 + kApp0.size()},
    {"JpegSoiAlone", kSoi, ExifForm::jpeg, FailureCode::exif_jpeg_ends_early, "", 2},
    {"JpegEndsBetweenSegments", kSoi + kApp0, ExifForm::jpeg, FailureCode::exif_jpeg_ends_early, "",
     2 + kApp0.size()},
    {"JpegTruncatedInApp0", kSoi + kApp0.substr(0, 9), ExifForm::jpeg, FailureCode::jpeg_cut_short, "", 2},
    {"JpegTruncatedInLength", kSoi + "\xFF\xE1\x00"s, ExifForm::jpeg, FailureCode::jpeg_cut_short, "", 2},
    {"JpegTruncatedAfterFF", kSoi + "\xFF"s, ExifForm::jpeg, FailureCode::jpeg_cut_short, "", 2},
    {"JpegApp1RunsPastEnd", kSoi + kApp0 + "\xFF\xE1"s + big_endian_16(500) + kExif, ExifForm::jpeg,
     FailureCode::jpeg_cut_short, "", 2 + kApp0.size()},
    {"JpegNotAMarker", kSoi + kApp0 + "\x12\xFF\xE1"s + segment(0xE1, kExif).substr(2), ExifForm::jpeg,
     FailureCode::jpeg_bad_marker, "", 2 + kApp0.size()},
    {"JpegStuffedZero", kSoi + "\xFF\x00"s + segment(0xE1, kExif), ExifForm::jpeg,
     FailureCode::jpeg_bad_marker, "", 2},
    {"JpegSecondSoi", kSoi + kSoi + segment(0xE1, kExif), ExifForm::jpeg, FailureCode::jpeg_bad_marker, "", 2},
    {"JpegLengthBelowTwo", kSoi + "\xFF\xE1\x00\x01"s + kExif, ExifForm::jpeg, FailureCode::jpeg_bad_length,
     "", 2, 1},
};

class ExifFileTest : public testing::TestWithParam<ExifCase> {};

TEST_P(ExifFileTest, TakesThePayloadOrSaysWhy)
{
    const ExifCase& c = GetParam();
    const FilePtr file = memory_stream(c.file);

    const ExifBlock block = read_exif_file(file.get());

    EXPECT_EQ(block.form, c.form);
    ASSERT_EQ(block.failure.code, c.fault);
    if (c.fault == FailureCode::none) {
        EXPECT_TRUE(block.wanted);
        EXPECT_EQ(std::string(block.payload.begin(), block.payload.end()), c.payload);
    } else {
        EXPECT_TRUE(block.payload.empty());
        EXPECT_EQ(c.form == ExifForm::jpeg ? block.failure.at : block.failure.expected, c.expected);
        EXPECT_EQ(block.failure.got, c.got);
    }
    if (c.stops_at >= 0) {
        EXPECT_EQ(std::ftell(file.get()), c.stops_at);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ExifFileTest, testing::ValuesIn(exif_cases),
                         case_names::by_name);

// A source far longer than any block: the reader takes one byte past the
// limit, then stops, where it used to read to the end to give the size.
struct EndlessCase {
    const char* name;
    std::string head;
    ExifForm form;
    uintmax_t limit;  // the most the file may hold in its form
};

const EndlessCase endless_cases[] = {
    {"Raw", "Exif\0\0"s, ExifForm::raw, 65533},
    {"BareBigEndian", "MM\0\x2A"s, ExifForm::bare_tiff, 65527},
    {"BareLittleEndian", "II\x2A\0"s, ExifForm::bare_tiff, 65527},
};

class EndlessExifSource : public testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessExifSource, StopsOneBytePastTheLimit)
{
    const EndlessCase& c = GetParam();
    ScriptedSource source{.text = c.head, .fill = '\0', .fill_count = size_t{64} << 20};
    const FilePtr file = open_scripted(source);

    const ExifBlock block = read_exif_file(file.get());

    EXPECT_EQ(block.form, c.form);
    EXPECT_EQ(block.failure.code,
              c.form == ExifForm::bare_tiff ? FailureCode::exif_bare_too_large : FailureCode::exif_raw_too_large);
    EXPECT_EQ(block.failure.expected, c.limit);
    EXPECT_TRUE(block.payload.empty());
    EXPECT_EQ(source.served, c.limit + 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, EndlessExifSource, testing::ValuesIn(endless_cases),
                         case_names::by_name);

// Bytes, then a read that fails: a fault of its own with the system's reason,
// whatever the bytes before it made of the file, and no read after it.
struct ReadFailureCase {
    const char* name;
    std::string text;  // handed over before the failure
    int error;
    ExifForm form;
};

const ReadFailureCase read_failure_cases[] = {
    {"AtOnce", "", EIO, ExifForm::length_prefixed},
    {"InTheLength", "\x00"s, ENXIO, ExifForm::length_prefixed},
    {"WhileTellingRawFromLength", "Ex", EIO, ExifForm::length_prefixed},
    {"WhileTellingBareFromLength", "MM\0"s, ETIMEDOUT, ExifForm::length_prefixed},
    {"InPrefixedPayload", big_endian_16(42) + kExif.substr(0, 10), EIO, ExifForm::length_prefixed},
    {"AfterRawIdentifier", "Exif\0\0"s, EIO, ExifForm::raw},
    // A raw or bare block has no length: a failure looked like its end.
    {"AfterWholeRawBlock", kExif, ECONNRESET, ExifForm::raw},
    {"AfterWholeBareBlock", kBareIntel, EIO, ExifForm::bare_tiff},
    {"JpegBetweenSegments", kSoi + kApp0, EIO, ExifForm::jpeg},
    {"JpegInSkippedSegment", kSoi + kApp0.substr(0, 9), ENXIO, ExifForm::jpeg},
    {"JpegInExifSegment", kSoi + segment(0xE1, kExif).substr(0, 20), EIO, ExifForm::jpeg},
};

class ExifReadFailure : public testing::TestWithParam<ReadFailureCase> {};

TEST_P(ExifReadFailure, IsToldFromTheEndOfTheFile)
{
    const ReadFailureCase& c = GetParam();
    ScriptedSource source{.text = c.text, .error = c.error};
    const FilePtr file = open_scripted(source);

    const ExifBlock block = read_exif_file(file.get());

    EXPECT_EQ(block.form, c.form);
    EXPECT_EQ(block.failure.code, FailureCode::read_failed);
    EXPECT_EQ(block.failure.error, c.error);
    EXPECT_TRUE(block.payload.empty());
    EXPECT_EQ(source.failed_reads, 1) << "read again after a failed read";
}

INSTANTIATE_TEST_SUITE_P(Forms, ExifReadFailure, testing::ValuesIn(read_failure_cases),
                         case_names::by_name);

// Every read of /proc/self/mem at offset 0 fails (nothing is mapped there).
TEST(ExifFile, ProcSelfMemIsAReadFailure)
{
    const FilePtr file(std::fopen("/proc/self/mem", "rb"));
    ASSERT_TRUE(file);
    const ExifBlock block = read_exif_file(file.get());
    EXPECT_EQ(block.failure.code, FailureCode::read_failed);
    EXPECT_EQ(block.failure.error, EIO);
}

TEST(ExifFile, LengthZeroAsksForNoSegmentAndReadsNoFurther)
{
    const FilePtr file = memory_stream("\x00\x00" "Exif\0\0"s);
    const ExifBlock block = read_exif_file(file.get());
    EXPECT_EQ(block.failure.code, FailureCode::none);
    EXPECT_FALSE(block.wanted);
    EXPECT_TRUE(block.payload.empty());
    EXPECT_EQ(std::ftell(file.get()), 2);
}

}  // namespace
