// What read_jpeg_metadata gathers from a camera JPEG's segments: the first
// Exif and the first XMP APP1, and the ICC_PROFILE APP2 segments put
// together in number order however they stand, with every wrong numbering
// refused at the segment at fault; where it stops reading; and the --icc
// and --xmp readers on a JPEG and on their own files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "markers/icc_profile.h"
#include "markers/jpeg_metadata.h"
#include "markers/xmp_file.h"
#include "support/case_names.h"
#include "support/metadata_builder.h"
#include "support/scripted_stream.h"
#include "support/temp_files.h"

namespace jpeg_metadata_tests {
namespace {

using case_names::PrintTo;
using namespace std::string_literals;

// SOI and EOI are two bytes each and carry no length field, so a segment put directly behind SOI
// stands at offset 2.
const std::string kStart = "\xFF\xD8"s;
const std::string kEnd = "\xFF\xD9"s;
// The s suffix keeps the zero bytes; without it the payload would end after "JFIF". It is 14 bytes
// long, so with two bytes of marker and two of length the segment takes 18.
const std::string kJfif = jpeg_segment(0xE0, "JFIF\0\x01\x02\0\0\x01\0\x01\0\0"s);
// A one-component scan header, then a few bytes of data and no EOI. Files that end with it pass
// only because the reader is done once it meets the scan.
const std::string kScan = jpeg_segment(0xDA, "\x01\x01\0\0\x3F\0"s) + "\x12\x34 entropy-coded data"s;

const std::string kExif = exif_payload(60);
const std::string kXmp = xmp_identifier() + xmp_packet(300);
// 40000 bytes in three pieces: 16000, 16000 and 8000.
const std::string kProfile = icc_profile_bytes(40000);
// Piece 1 of the profile is element 0 here, so a segment's number is its index plus one.
const std::vector<std::string> kPiece = pieces_of(kProfile, 16000);

// The cases pass wrong numbering on purpose, such as 0 of 2 or 4 of 3. A segment takes 4 bytes of
// marker and length, 14 of identifier and numbering, then the data: 16018 bytes for a full piece,
// the step the expected offsets are built from.
std::string icc(unsigned number, unsigned count, const std::string& data)
{
    return jpeg_segment(0xE2, icc_app2_payload(number, count, data));
}

std::string icc_piece(unsigned number, unsigned count = 3)
{
    // at() throws for a number outside 1 to 3, so cases with such a number call icc() and choose
    // their data themselves.
    return icc(number, count, kPiece.at(number - 1));
}

constexpr unsigned kAll = kMetadataExif | kMetadataXmp | kMetadataIcc;

// The fault decides what is compared: the three payloads when it is none, the position and numbers
// otherwise. The default values let a row stop after the last field it needs.
struct GatherCase {
    const char* name;
    std::string file;
    unsigned kinds = kAll;
    FailureCode fault = FailureCode::none;
    std::string exif = {};  // expected when there is no fault; empty: none found
    std::string xmp = {};
    std::string profile = {};
    // With a fault: where, and the numbers the message gives.
    uintmax_t at = 0;
    // The segment the fault is about, which for a gap is the one not found: pieces 1 and 3 of 3
    // expect number 2, count 3. It stays 0 where the fault has no segment number to give.
    unsigned number = 0;
    unsigned count = 0;
    unsigned got = 0;  // the other count, or the length at fault
};

// 2 bytes of SOI and 18 of APP0 make 20. Globals of one file that are computed at start-up are set
// in the order they are defined, so this and the strings above must stay ahead of the table that
// uses them.
const size_t kFirst = kStart.size() + kJfif.size();  // where the segment after APP0 stands

// Offsets count from the start of the file to the marker of the segment at fault. In Repeated the
// second copy of segment 2 follows two full pieces, so it stands at 2 + 2 * 16018 = 32038. A
// missing segment has no place of its own and expects 0, and EndsBeforeAnyScan expects the length
// of the file, 20 + 16018 = 16038. In LengthBelowTwo the length is 1, impossible because the field
// counts its own two bytes. PiecesThatAreNoProfile is numbered correctly but has its data swapped,
// so only the joined bytes can give it away.
const GatherCase gather_cases[] = {
    {"AllThreeInOrder",
     kStart + kJfif + jpeg_segment(0xE1, kExif) + jpeg_segment(0xE1, kXmp) + icc_piece(1) + icc_piece(2) +
         icc_piece(3) + kScan,
     kAll, FailureCode::none, kExif, kXmp, kProfile},
    {"ProfileOutOfOrder", kStart + icc_piece(3) + icc_piece(1) + icc_piece(2) + kEnd, kAll,
     FailureCode::none, "", "", kProfile},
    {"ProfileSegmentsAmongOthers",
     kStart + icc_piece(2) + jpeg_segment(0xE1, kXmp) + kJfif + icc_piece(1) +
         jpeg_segment(0xE2, "FPXR\0\x01\x02"s) + jpeg_segment(0xE1, kExif) + icc_piece(3) + kScan,
     kAll, FailureCode::none, kExif, kXmp, kProfile},
    {"ProfileInOneSegment", kStart + icc(1, 1, kProfile) + kEnd, kAll, FailureCode::none, "", "",
     kProfile},
    {"OnlyXmp", kStart + kJfif + jpeg_segment(0xE1, kXmp) + kScan, kAll, FailureCode::none, "", kXmp},
    {"NothingAtAll", kStart + kJfif + kScan, kAll, FailureCode::none},
    {"FirstExifAndXmpWin",
     kStart + jpeg_segment(0xE1, kExif) + jpeg_segment(0xE1, kXmp) + jpeg_segment(0xE1, exif_payload(30)) +
         jpeg_segment(0xE1, xmp_identifier() + xmp_packet(200)) + kEnd,
     kAll, FailureCode::none, kExif, kXmp},
    // The extended XMP of a large packet, and an XMP identifier without its NUL, are not the packet.
    {"ExtendedXmpIsNotThePacket",
     kStart + jpeg_segment(0xE1, "http://ns.adobe.com/xmp/extension/\0"s + xmp_packet(200)) +
         jpeg_segment(0xE1, "http://ns.adobe.com/xap/1.0/<x/>"s) + kEnd,
     kAll, FailureCode::none},
    {"OnlyTheKindsAsked",
     kStart + jpeg_segment(0xE1, kExif) + jpeg_segment(0xE1, kXmp) + icc_piece(1, 1) + kEnd, kMetadataXmp,
     FailureCode::none, "", kXmp},
    // What follows the first scan is never looked at.
    {"SegmentsAfterTheScanIgnored", kStart + icc_piece(1) + icc_piece(2) + kScan + icc_piece(3), kAll,
     FailureCode::icc_segment_missing, "", "", "", 0, 3, 3},

    // Numbering that does not add up, refused at the first segment that shows it.
    {"Missing", kStart + icc_piece(1) + icc_piece(3) + kEnd, kAll, FailureCode::icc_segment_missing, "", "", "",
     0, 2, 3},
    {"MissingTheFirst", kStart + icc_piece(2) + icc_piece(3) + kEnd, kAll, FailureCode::icc_segment_missing, "",
     "", "", 0, 1, 3},
    {"Repeated", kStart + icc_piece(1) + icc_piece(2) + icc_piece(2) + icc_piece(3) + kEnd, kAll,
     FailureCode::icc_segment_repeated, "", "", "", 2 + 2 * (4 + 14 + 16000), 2, 3},
    {"CountsDiffer", kStart + icc_piece(1, 3) + icc_piece(2, 4) + kEnd, kAll,
     FailureCode::icc_segment_count_mismatch, "", "", "", 2 + (4 + 14 + 16000), 2, 3, 4},
    {"NumberZero", kStart + kJfif + icc(0, 2, kPiece[0]) + kEnd, kAll, FailureCode::icc_segment_out_of_range,
     "", "", "", kFirst, 0, 2},
    {"NumberAboveCount", kStart + icc_piece(1) + icc(4, 3, kPiece[2]) + kEnd, kAll,
     FailureCode::icc_segment_out_of_range, "", "", "", 2 + (4 + 14 + 16000), 4, 3},
    {"CountZero", kStart + icc(1, 0, kProfile) + kEnd, kAll, FailureCode::icc_segment_out_of_range, "", "", "",
     2, 1, 0},
    {"SegmentWithoutNumbers", kStart + kJfif + jpeg_segment(0xE2, "ICC_PROFILE\0\x01"s) + kEnd, kAll,
     FailureCode::icc_segment_truncated, "", "", "", kFirst},
    {"TruncatedSegment", kStart + kJfif + icc_piece(1).substr(0, 5000), kAll, FailureCode::jpeg_cut_short,
     "", "", "", kFirst},
    {"PiecesThatAreNoProfile", kStart + icc(1, 2, kPiece[1]) + icc(2, 2, kPiece[0]) + kEnd, kAll,
     FailureCode::icc_segments_not_a_profile},

    // The walk's own faults.
    {"NotAJpeg", kJfif + kEnd, kAll, FailureCode::jpeg_not_jpeg},
    {"Empty", "", kAll, FailureCode::jpeg_not_jpeg},
    {"EndsBeforeAnyScan", kStart + kJfif + icc_piece(1, 1), kAll, FailureCode::jpeg_ends_early, "", "", "",
     kFirst + icc_piece(1, 1).size()},
    {"NoMarker", kStart + kJfif + "JFIF"s, kAll, FailureCode::jpeg_bad_marker, "", "", "", kFirst},
    {"LengthBelowTwo", kStart + "\xFF\xE2\x00\x01"s + kEnd, kAll, FailureCode::jpeg_bad_length, "", "", "", 2, 0, 0, 1},
};

class GatherMetadata : public testing::TestWithParam<GatherCase> {};

// One body serves both outcomes, so a row that expects a fault also proves that nothing gathered
// before it is handed out.
TEST_P(GatherMetadata, TakesWhatIsThereOrSaysWhy)
{
    const GatherCase& c = GetParam();
    const FilePtr file = memory_stream(c.file);

    const JpegMetadata found = read_jpeg_metadata(file.get(), c.kinds);

    // This has to be an ASSERT: the branch below follows the expected code, and after a different
    // outcome its comparisons would only add noise.
    ASSERT_EQ(found.failure.code, c.fault);
    if (c.fault == FailureCode::none) {
        // An empty expected payload stands for a kind that was not found, so the flag and the
        // bytes are checked against the same field.
        EXPECT_EQ(found.has_exif, !c.exif.empty());
        EXPECT_EQ(found.has_xmp, !c.xmp.empty());
        EXPECT_EQ(found.has_icc, !c.profile.empty());
        // Compared inside EXPECT_TRUE so that a mismatch does not print whole payloads, up to
        // 40000 bytes for the profile; its size is printed there instead.
        EXPECT_TRUE(std::string(found.exif.begin(), found.exif.end()) == c.exif);
        EXPECT_TRUE(std::string(found.xmp.begin(), found.xmp.end()) == c.xmp);
        EXPECT_TRUE(std::string(found.icc.begin(), found.icc.end()) == c.profile)
            << found.icc.size() << " bytes put together";
        return;
    }
    // With a fault the result must be empty even if good segments came first. In Repeated,
    // segments 1 and 2 have been read by then, and neither may show up here.
    EXPECT_FALSE(found.has_exif || found.has_xmp || found.has_icc);
    EXPECT_TRUE(found.exif.empty() && found.xmp.empty() && found.icc.empty());
    EXPECT_EQ(found.failure.at, c.at);
    EXPECT_EQ(found.failure.number, c.number);
    EXPECT_EQ(found.failure.count, c.count);
    EXPECT_EQ(found.failure.got, c.got);
}

// by_name turns the name of a row into part of the test name, so names must be unique within a
// table and hold only characters googletest accepts there.
INSTANTIATE_TEST_SUITE_P(Segments, GatherMetadata, testing::ValuesIn(gather_cases), case_names::by_name);

// Without the profile among the kinds, nothing past the last kind asked for
// is read; with it, every segment up to the scan is.
struct StopCase {
    const char* name;
    unsigned kinds;
    // A long because ftell returns one; it is the offset of the first byte the reader has not
    // consumed.
    long stops_at;
};

const std::string kWholeProfile = icc(1, 1, kProfile);
const std::string kStopFile = kStart + jpeg_segment(0xE1, kExif) + jpeg_segment(0xE1, kXmp) + kWholeProfile + kScan;
// 2 bytes of SOI, 4 of marker and length, then the payload: the reader has taken the Exif segment
// whole and nothing behind it.
const long kAfterExif = static_cast<long>(2 + 4 + kExif.size());
const long kAfterXmp = kAfterExif + static_cast<long>(4 + kXmp.size());
// The last 2 are the scan's marker alone. The reader has to take it to know that no more profile
// segments can follow, but leaves the scan's length unread.
const long kAfterScanMarker = kAfterXmp + static_cast<long>(kWholeProfile.size()) + 2;

// XmpAlone ends at the same place as ExifAndXmp, since the Exif segment stands first and has to be
// passed either way.
const StopCase stop_cases[] = {
    {"ExifAlone", kMetadataExif, kAfterExif},
    {"XmpAlone", kMetadataXmp, kAfterXmp},
    {"ExifAndXmp", kMetadataExif | kMetadataXmp, kAfterXmp},
    {"Profile", kMetadataIcc, kAfterScanMarker},
};

class MetadataReadStops : public testing::TestWithParam<StopCase> {};

TEST_P(MetadataReadStops, WhereNothingMoreIsWanted)
{
    const StopCase& c = GetParam();
    const FilePtr file = memory_stream(kStopFile);
    const JpegMetadata found = read_jpeg_metadata(file.get(), c.kinds);
    EXPECT_EQ(found.failure.code, FailureCode::none);
    // The file holds all three kinds, so a flag may be set only where its bit was asked for.
    EXPECT_EQ(found.has_exif, (c.kinds & kMetadataExif) != 0);
    EXPECT_EQ(found.has_xmp, (c.kinds & kMetadataXmp) != 0);
    EXPECT_EQ(found.has_icc, (c.kinds & kMetadataIcc) != 0);
    // ftell gives the position the reader has consumed up to, not how far the stream has buffered
    // ahead, so the check holds for a buffered stream too.
    EXPECT_EQ(std::ftell(file.get()), c.stops_at);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MetadataReadStops, testing::ValuesIn(stop_cases), case_names::by_name);

TEST(JpegMetadata, AFailedReadIsToldFromTheEnd)
{
    // The read fails at the first byte, at the marker after SOI, and 12 data bytes into the second
    // profile segment. Without the error these endings would be not a JPEG, ends early and cut
    // short; with it the read error must win.
    for (const std::string& text : {std::string(), kStart, kStart + icc_piece(1) + icc_piece(2).substr(0, 30)}) {
        ScriptedSource source{.text = text, .error = EIO};
        const FilePtr file = open_scripted(source);
        const JpegMetadata found = read_jpeg_metadata(file.get(), kAll);
        EXPECT_EQ(found.failure.code, FailureCode::read_failed) << text.size();
        EXPECT_EQ(found.failure.error, EIO);
        // In the third text piece 1 was read whole before the failure, and it must not be returned
        // as if it were a profile.
        EXPECT_TRUE(found.icc.empty());
        EXPECT_EQ(source.failed_reads, 1) << "read again after a failed read";
    }
}

// ---- --icc and --xmp given a JPEG, or their own files ----

TEST(IccProfileFromJpeg, IsThePieceTogether)
{
    const FilePtr file = memory_stream(kStart + kJfif + icc_piece(2) + icc_piece(3) + icc_piece(1) + kScan);
    const IccProfile profile = read_icc_profile(file.get());
    ASSERT_EQ(profile.failure.code, FailureCode::none);
    EXPECT_TRUE(profile.from_jpeg);
    EXPECT_TRUE(std::string(profile.data.begin(), profile.data.end()) == kProfile);
    // The size is that of the joined profile, 40000 bytes, not that of the JPEG it came from.
    EXPECT_EQ(profile.file_size, kProfile.size());
}

struct IccJpegFaultCase {
    const char* name;
    std::string file;
    FailureCode fault;
};

// The same faults reach the caller through read_icc_profile. WithoutProfile is its own addition: a
// JPEG without a profile is no fault for read_jpeg_metadata, but it is one when the file was given
// as the source of the profile.
const IccJpegFaultCase icc_jpeg_fault_cases[] = {
    {"WithoutProfile", kStart + kJfif + jpeg_segment(0xE1, kExif) + kScan, FailureCode::icc_jpeg_without_profile},
    {"Missing", kStart + icc_piece(1) + kScan, FailureCode::icc_segment_missing},
    {"CutShort", kStart + icc_piece(1).substr(0, 100), FailureCode::jpeg_cut_short},
    // Two bytes and no more: a JPEG of nothing but SOI.
    {"SoiAlone", kStart, FailureCode::jpeg_ends_early},
};

class IccProfileFromJpegRefused : public testing::TestWithParam<IccJpegFaultCase> {};

TEST_P(IccProfileFromJpegRefused, SaysWhy)
{
    const IccJpegFaultCase& c = GetParam();
    const FilePtr file = memory_stream(c.file);
    const IccProfile profile = read_icc_profile(file.get());
    // Expected on failure as well, even for SOI alone: the first two bytes are enough to take the
    // file for a JPEG.
    EXPECT_TRUE(profile.from_jpeg);
    EXPECT_EQ(profile.failure.code, c.fault);
    EXPECT_TRUE(profile.data.empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, IccProfileFromJpegRefused, testing::ValuesIn(icc_jpeg_fault_cases),
                         case_names::by_name);

struct XmpCase {
    const char* name;
    std::string file;
    FailureCode fault;
    // Includes the identifier in front of the packet, whether the source is a plain file or a JPEG
    // segment.
    std::string payload = {};  // when there is no fault
    bool from_jpeg = false;
};

// The largest size accepted. With the 29-byte identifier and the two length bytes it comes to
// 65533, within the 65535 a segment's length field can hold.
const std::string kLargestPacket = xmp_packet(65502);

// The content of a plain file is not examined: a lone "<" is taken as a packet. OneByteTooMany
// adds a single blank to the largest packet, which pins the limit from both sides.
const XmpCase xmp_cases[] = {
    {"Packet", xmp_packet(300), FailureCode::none, xmp_identifier() + xmp_packet(300)},
    {"LargestPacket", kLargestPacket, FailureCode::none, xmp_identifier() + kLargestPacket},
    {"OneByteTooMany", kLargestPacket + " ", FailureCode::xmp_too_large},
    {"FarTooLarge", xmp_packet(200000), FailureCode::xmp_too_large},
    {"OneByte", "<", FailureCode::none, xmp_identifier() + "<"},
    {"Empty", "", FailureCode::empty},
    {"FromJpeg", kStart + kJfif + jpeg_segment(0xE1, kExif) + jpeg_segment(0xE1, kXmp) + kScan, FailureCode::none,
     kXmp, true},
    {"JpegWithoutXmp", kStart + kJfif + jpeg_segment(0xE1, kExif) + kScan, FailureCode::xmp_jpeg_without_xmp, "", true},
    {"JpegCutShort", kStart + jpeg_segment(0xE1, kXmp).substr(0, 50), FailureCode::jpeg_cut_short, "", true},
};

class XmpFile : public testing::TestWithParam<XmpCase> {};

TEST_P(XmpFile, TakesThePacketOrSaysWhy)
{
    const XmpCase& c = GetParam();
    const FilePtr file = memory_stream(c.file);
    const XmpPacket packet = read_xmp_file(file.get());
    EXPECT_EQ(packet.from_jpeg, c.from_jpeg);
    ASSERT_EQ(packet.failure.code, c.fault);
    // Rows with a fault leave payload empty, so this line also checks that a refused file returns
    // no bytes.
    EXPECT_TRUE(std::string(packet.payload.begin(), packet.payload.end()) == c.payload)
        << packet.payload.size() << " bytes";
}

// The prefix makes this suite Files/XmpFile, so the plain TESTs named XmpFile below form a
// separate suite and do not mix fixtures with it.
INSTANTIATE_TEST_SUITE_P(Files, XmpFile, testing::ValuesIn(xmp_cases), case_names::by_name);

TEST(XmpFile, AnEndlessStreamIsReadOneBytePastTheLimit)
{
    // A short beginning followed by 64 MiB of blanks, far more than the reader may take.
    ScriptedSource source{.text = "<x:xmpmeta", .fill = ' ', .fill_count = size_t{64} << 20};
    const FilePtr file = open_scripted(source);
    const XmpPacket packet = read_xmp_file(file.get());
    EXPECT_EQ(packet.failure.code, FailureCode::xmp_too_large);
    // The one extra byte is needed to tell a packet of exactly the limit from a longer one;
    // anything beyond it would be read for nothing.
    EXPECT_EQ(source.served, kMaxXmpPacket + 1);
}

TEST(XmpFile, AFailedReadIsToldFromTheEnd)
{
    // The second text is a complete packet before the failure. It must still be refused, because
    // the reader cannot know that nothing was to follow.
    for (const std::string& text : {std::string(), xmp_packet(300), kStart + jpeg_segment(0xE1, kXmp).substr(0, 9)}) {
        ScriptedSource source{.text = text, .error = ETIMEDOUT};
        const FilePtr file = open_scripted(source);
        const XmpPacket packet = read_xmp_file(file.get());
        EXPECT_EQ(packet.failure.code, FailureCode::read_failed) << text.size();
        EXPECT_EQ(packet.failure.error, ETIMEDOUT);
        EXPECT_TRUE(packet.payload.empty());
        EXPECT_EQ(source.failed_reads, 1) << "read again after a failed read";
    }
}

}  // namespace
}  // namespace jpeg_metadata_tests
