// The COM and APP1 segments as insert_extra_markers writes them into a small
// JPEG compressed to memory. The failures end the process and are checked
// end to end, in test_markers_e2e.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "markers/extra_markers.h"
#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/metadata_builder.h"
#include "support/reference_encoder.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;


// Compresses an 8x8 one-component image, 64 samples of 128, and adds the markers from the
// callback, while the compressor is live. The returned AddedMarkers is dropped here;
// AddedMarkersTest has its own callback to keep it.
std::string compress_with_markers(const ConversionOptions& options)
{
    const ReferenceImage image{8, 8, 1, std::vector<uint8_t>(64, 128)};
    return reference_jpeg(image, {}, [&](j_compress_ptr compressor) {
        insert_extra_markers(compressor, options);
    });
}

using Segment = std::pair<int, std::string>;  // marker, payload

// Segments stay in the order they have in the JPEG, and the cases compare whole vectors, so a COM
// written after the APP1 would fail CommentBeforeExif.
std::vector<Segment> comment_and_app1_segments(const std::string& jpeg)
{
    std::vector<Segment> found;
    for (const JpegSegment& s : parse_segments(jpeg))
        if (s.marker == kCom || s.marker == kApp1)
            found.emplace_back(s.marker, std::string(s.payload.begin(), s.payload.end()));
    return found;
}

// In the optional fields nullopt leaves the option unset, while an empty string is a value of its
// own: EmptyComment expects a COM segment with no payload, Neither expects no segment.
struct MarkerCase {
    const char* name;
    std::optional<std::string> comment;
    std::optional<std::string> exif_file;  // contents of the file --exif names
    std::vector<Segment> expected;
};

using namespace std::string_literals;

// The length field counts its own two bytes, so the payload is two shorter: 0x7FFF is 32767, less
// 2 is 32765. With the next constant it straddles the sign bit of a 16-bit length.
const std::string kLongest = std::string(32765, '\xA5');  // length field 0x7FFF, the largest positive one
const std::string kAbove32K = std::string(32766, '\x5A');  // length field 0x8000
const std::string kLargestPayload = std::string(65533, '\x3C');   // length field 0xFFFF

// A leading big-endian length decides how much is taken: 00 08 gives 8 - 2 = 6 bytes, so TAIL
// stays out. Length 0 gives no segment, length 2 an empty one. Without a length, a block starting
// with Exif goes in whole and a bare TIFF block gains the identifier. The literals are split after
// \x08 and \x0A because the E of Exif is a hex digit and would join the escape; the s suffix keeps
// the embedded zero bytes.
const MarkerCase marker_cases[] = {
    {"Neither", std::nullopt, std::nullopt, {}},
    {"Comment", "made by hand, 6x5", std::nullopt, {{kCom, "made by hand, 6x5"}}},
    {"EmptyComment", "", std::nullopt, {{kCom, ""}}},
    {"ExifPayloadOnly", std::nullopt, "\x00\x08" "Exif\0\0"s "TAIL", {{kApp1, "Exif\0\0"s}}},
    {"ExifBinaryBytes", std::nullopt, "\x00\x07\xFF\xD9\x00\xFF\x01"s, {{kApp1, "\xFF\xD9\x00\xFF\x01"s}}},
    {"ExifLengthZero", std::nullopt, "\x00\x00" "ignored"s, {}},
    {"ExifLengthTwo", std::nullopt, "\x00\x02" "ignored"s, {{kApp1, ""}}},
    {"ExifLongest", std::nullopt, "\x7F\xFF"s + kLongest, {{kApp1, kLongest}}},
    {"CommentBeforeExif", "first", "\x00\x05" "two"s, {{kCom, "first"}, {kApp1, "two"}}},
    {"ExifLengthAbove32767", std::nullopt, "\x80\x00"s + kAbove32K, {{kApp1, kAbove32K}}},
    {"ExifLengthLargest", std::nullopt, "\xFF\xFF"s + kLargestPayload + "after", {{kApp1, kLargestPayload}}},
    {"ExifRawBlock", std::nullopt, "Exif\0\0II*\0"s, {{kApp1, "Exif\0\0II*\0"s}}},
    {"ExifBareBlock", std::nullopt, "MM\0*\0\0\0\x08"s, {{kApp1, "Exif\0\0MM\0*\0\0\0\x08"s}}},
    {"ExifFromJpeg", std::nullopt,
     "\xFF\xD8\xFF\xE1\x00\x0A" "Exif\0\0MM" "\xFF\xDA\x00\x02"s, {{kApp1, "Exif\0\0MM"s}}},
};

class MarkerTest : public testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerTest, WritesTheSegmentsAsked)
{
    const MarkerCase& c = GetParam();
    ConversionOptions options;
    if (c.comment)
        options.comment = c.comment->c_str();
    // Declared outside the if because options holds a bare pointer to the path's characters, which
    // has to stay valid until the compression is done.
    std::optional<TempFile> exif;
    if (c.exif_file) {
        exif.emplace(*c.exif_file);
        options.exif_path = exif->path().c_str();
    }

    const std::string jpeg = compress_with_markers(options);

    EXPECT_EQ(comment_and_app1_segments(jpeg), c.expected);
    // Decoding the result shows that the inserted segments left a stream a decoder can still walk
    // through to the image.
    EXPECT_EQ(decode_jpeg(jpeg).width, 8);
}

INSTANTIATE_TEST_SUITE_P(Markers, MarkerTest, testing::ValuesIn(marker_cases),
                         case_names::by_name);

// What insert_extra_markers reports it added, for the summary and the exit
// status, with --xmp and --metadata: the record must match the segments.
struct AddedCase {
    const char* name;
    std::optional<std::string> xmp_file;
    std::optional<std::string> metadata_file;
    // The first three are checked twice, against the returned record and against the segments
    // counted in the JPEG; warned is checked against metadata_warned.
    bool exif, xmp, icc, warned;
};

const std::string kSoiOnly = "\xFF\xD8"s;
const std::string kEoiOnly = "\xFF\xD9"s;
const std::string kXmpPayload = xmp_identifier() + xmp_packet(200);
// One segment of each kind between SOI and EOI, with no frame or scan. It is built from the
// constants above, which have to stay defined before it, since strings at namespace scope are
// initialised in order of definition.
const std::string kCameraJpeg = kSoiOnly + jpeg_segment(0xE1, exif_payload(30)) + jpeg_segment(0xE1, kXmpPayload) +
                                jpeg_segment(0xE2, icc_app2_payload(1, 1, icc_profile_bytes(300))) + kEoiOnly;

// XmpFromJpeg reads a file that holds all three kinds through --xmp and expects the XMP alone. In
// MetadataNoneLeftBesideXmp the metadata file offers nothing but XMP, which --xmp already
// supplies, so one XMP segment is written and the warning is still due.
const AddedCase added_cases[] = {
    {"XmpPacket", xmp_packet(200), std::nullopt, false, true, false, false},
    {"XmpFromJpeg", kCameraJpeg, std::nullopt, false, true, false, false},
    {"MetadataAllThree", std::nullopt, kCameraJpeg, true, true, true, false},
    {"MetadataXmpOnly", std::nullopt, kSoiOnly + jpeg_segment(0xE1, kXmpPayload) + kEoiOnly, false, true, false,
     false},
    {"MetadataNone", std::nullopt, kSoiOnly + kEoiOnly, false, false, false, true},
    {"MetadataNoneLeftBesideXmp", xmp_packet(200), kSoiOnly + jpeg_segment(0xE1, kXmpPayload) + kEoiOnly, false,
     true, false, true},
};

class AddedMarkersTest : public testing::TestWithParam<AddedCase> {};

TEST_P(AddedMarkersTest, RecordMatchesTheSegments)
{
    const AddedCase& c = GetParam();
    ConversionOptions options;
    std::optional<TempFile> xmp;
    std::optional<TempFile> metadata;
    if (c.xmp_file) {
        xmp.emplace(*c.xmp_file);
        options.xmp_path = xmp->path().c_str();
    }
    if (c.metadata_file) {
        metadata.emplace(*c.metadata_file);
        options.metadata_path = metadata->path().c_str();
    }
    AddedMarkers added;
    const ReferenceImage image{8, 8, 1, std::vector<uint8_t>(64, 128)};
    const std::string jpeg = reference_jpeg(image, {}, [&](j_compress_ptr compressor) {
        added = insert_extra_markers(compressor, options);
    });

    EXPECT_EQ(added.exif, c.exif);
    EXPECT_EQ(added.xmp, c.xmp);
    EXPECT_EQ(added.icc, c.icc);
    EXPECT_EQ(added.metadata_warned, c.warned);
    const std::vector<int> markers = marker_sequence(jpeg);
    // Exif and XMP both travel in APP1, so their flags add up: MetadataAllThree expects 1 + 1 = 2
    // APP1 segments and one APP2.
    EXPECT_EQ(std::count(markers.begin(), markers.end(), kApp1), int{c.exif} + int{c.xmp});
    EXPECT_EQ(std::count(markers.begin(), markers.end(), kApp2), int{c.icc});
}

INSTANTIATE_TEST_SUITE_P(Markers, AddedMarkersTest, testing::ValuesIn(added_cases), case_names::by_name);

}  // namespace

namespace {

// A run reads the marker files once, before the first image: every image
// gets what was read then.
TEST(MarkerFilesReadOnce, EveryImageGetsWhatWasRead)
{
    TempFile exif("\x00\x08" "Exif\0\0"s "TAIL");
    TempFile xmp("<x:xmpmeta/>");
    ConversionOptions options;
    options.exif_path = exif.path().c_str();
    options.xmp_path = xmp.path().c_str();
    const MarkerFiles files = read_marker_files(options);
    ASSERT_TRUE(files.exif && files.xmp);
    EXPECT_FALSE(files.icc || files.metadata);
    // Emptying both files after the read makes a second read show, because the expected payloads
    // could no longer come from disk.
    put_file_contents(exif.path(), "");
    put_file_contents(xmp.path(), "");
    // Set after the read, and as a pointer, so files has to outlive every compression that uses
    // these options.
    options.marker_files = &files;

    const std::vector<Segment> expected = {{kApp1, "Exif\0\0"s}, {kApp1, xmp_identifier() + "<x:xmpmeta/>"}};
    // The second pass shows that writing one image does not use up the stored contents.
    for (int image = 0; image < 2; ++image)
        EXPECT_EQ(comment_and_app1_segments(compress_with_markers(options)), expected);
}

TEST(MarkerFilesReadOnce, AFileThatCannotBeOpenedIsKeptForEachImage)
{
    ConversionOptions options;
    options.icc_path = "/nonexistent/profile.icc";
    const MarkerFiles files = read_marker_files(options);
    // A failed open still leaves an entry, with the errno value in open_error. The assertion stops
    // the test before the next line dereferences an empty one.
    ASSERT_TRUE(files.icc);
    EXPECT_EQ(files.icc->open_error, ENOENT);
}

}  // namespace
