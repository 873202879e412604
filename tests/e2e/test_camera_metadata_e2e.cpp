// --metadata, --xmp and --icc given a camera JPEG, through the built program:
// a JPEG made here with an Exif block, an XMP packet and a profile in
// segments out of order gives them back byte for byte, read with libjpeg's
// own saved markers and profile reader, in the order COM, Exif, XMP, ICC;
// an option of a kind wins over --metadata for that kind; a JPEG with some
// of them gives those; wrong numbering and other bad files are refused
// naming the file; a JPEG with none of them warns and ends with status 2.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/metadata_builder.h"
#include "support/reference_encoder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace camera_metadata_tests {
namespace {

using case_names::PrintTo;
using namespace std::string_literals;

using Segments = std::vector<std::pair<int, std::string>>;  // marker, payload

// A 16x8 colour JPEG from libjpeg carrying segments, written after its APP0.
std::string jpeg_with(const Segments& segments)
{
    // The image is one flat value, 16 * 8 * 3 = 384 samples of 90, since only its segments matter
    // to these tests and its pixels are never compared.
    const ReferenceImage image{16, 8, 3, std::vector<uint8_t>(16 * 8 * 3, 90)};
    // The empty second argument leaves libjpeg's settings at the helper's defaults. The callback
    // is the third argument because jpeg_write_marker is legal only between jpeg_start_compress
    // and the first scan line.
    return reference_jpeg(image, {}, [&](j_compress_ptr compressor) {
        // Segments go out in vector order, so the caller decides the order in the file, including
        // wrong orders and repeats.
        for (const auto& [marker, payload] : segments)
            jpeg_write_marker(compressor, marker, reinterpret_cast<const JOCTET*>(payload.data()),
                              static_cast<unsigned>(payload.size()));
    });
}

// The profile's APP2 segments of piece bytes each, written in the order given (1-based numbers).
Segments icc_segments(const std::string& profile, size_t piece, const std::vector<unsigned>& order)
{
    // The count written into each segment is the number of pieces, not the length of order, so an
    // order that leaves a number out describes an incomplete profile. A number of 0 or above the
    // count makes pieces.at throw instead of building a segment.
    const std::vector<std::string> pieces = pieces_of(profile, piece);
    Segments segments;
    for (unsigned number : order)
        segments.emplace_back(JPEG_APP0 + 2, icc_app2_payload(number, static_cast<unsigned>(pieces.size()),
                                                              pieces.at(number - 1)));
    return segments;
}

// Concatenates the groups without sorting them: the order of the arguments becomes the order of
// the segments in the JPEG.
Segments joined(std::initializer_list<Segments> groups)
{
    Segments all;
    for (const Segments& group : groups)
        all.insert(all.end(), group.begin(), group.end());
    return all;
}

// The camera's metadata, and other files of each kind that must win over it.
const std::string kCameraExif = exif_payload(3000, TiffOrder::little_endian);
// This is a whole APP1 payload, identifier included, so it can be written as a segment and also
// compared directly with what is read back.
const std::string kCameraXmp = xmp_identifier() + xmp_packet(20000);
// Large enough to need several segments on both sides: pieces of 60000, 60000 and 30000 bytes in
// the camera JPEG, and three fuller segments in the program's output.
const std::string kCameraProfile = icc_profile_bytes(150000);
const std::string kOwnExif = exif_payload(500);
// A bare packet without the identifier, as a packet file holds it. Expectations built from it put
// xmp_identifier() in front, because the program has to add that itself.
const std::string kOwnPacket = xmp_packet(700);
const std::string kOwnProfile = icc_profile_bytes(2000);

// Three segments of 60000 bytes' data, the last first: libjpeg would take them in any order too.
const Segments kCameraIcc = icc_segments(kCameraProfile, 60000, {3, 1, 2});
// These constants are initialised at run time from top to bottom, so each must stay below the ones
// it is built from. The case tables further down copy them and depend on the same order.
const Segments kCameraApp1 = {{JPEG_APP0 + 1, kCameraExif}, {JPEG_APP0 + 1, kCameraXmp}};

// The files a case may name: "{name}" in its arguments and messages stands for the path.
const std::map<std::string, std::string>& case_file_contents()
{
    // Built on the first call and shared by all later ones, so the JPEGs are encoded once. The
    // "none" file does hold an APP1 segment, but with the identifier of extended XMP, so a reader
    // that went by the marker alone would wrongly find metadata in it. The s suffix keeps the
    // bytes after the embedded NUL.
    static const std::map<std::string, std::string> contents = {
        {"camera", jpeg_with(joined({kCameraIcc, kCameraApp1}))},
        {"exif_only", jpeg_with({{JPEG_APP0 + 1, kCameraExif}})},
        {"xmp_and_profile", jpeg_with(joined({{{JPEG_APP0 + 1, kCameraXmp}}, kCameraIcc}))},
        {"profile_only", jpeg_with(kCameraIcc)},
        {"none", jpeg_with({{JPEG_APP0 + 1, "http://ns.adobe.com/xmp/extension/\0<x/>"s}})},
        {"own_exif", kOwnExif},
        {"own_packet", kOwnPacket},
        {"own_profile", kOwnProfile},
    };
    return contents;
}

// What the output JPEG must carry. An empty optional means that kind must be absent. The Exif and
// XMP strings are complete APP1 payloads with their identifiers, while the profile is the
// reassembled bytes without segment headers.
struct Written {
    std::optional<std::string> exif;
    std::optional<std::string> xmp;
    std::optional<std::string> profile;
};

// One successful run. The last two members have defaults, so most rows stop after the expected
// metadata.
struct CopyCase {
    const char* name;
    std::vector<std::string> args;  // then the image
    Written expected;
    // This is a bare key of case_file_contents(), without braces. When it is empty the program is
    // fed nothing.
    std::string standard_input = "";  // a file's name: it is fed on standard input
    // Also makes the test expect one COM segment between APP0 and the first APP1.
    bool comment = false;             // --comment=c is given too
};

// The expectation when all three kinds come from the camera JPEG, whether through --metadata or
// through the three separate options.
const Written kCamera{kCameraExif, kCameraXmp, kCameraProfile};

// Each row names where every kind must come from. In TwoOptionsWin the Exif block arrives on
// standard input from own_exif, the profile from own_profile, and only the XMP is left for
// --metadata to supply, so the expected set is kOwnExif, kCameraXmp, kOwnProfile.
const CopyCase copy_cases[] = {
    {"MetadataAllThree", {"--metadata={camera}"}, kCamera},
    {"MetadataAfterAComment", {"--metadata={camera}"}, kCamera, "", true},
    {"MetadataOnStandardInput", {"--metadata=-"}, kCamera, "camera"},
    {"MetadataExifOnly", {"--metadata={exif_only}"}, {kCameraExif, {}, {}}},
    {"MetadataXmpAndProfile", {"--metadata={xmp_and_profile}"}, {{}, kCameraXmp, kCameraProfile}},
    {"MetadataProfileOnly", {"--metadata={profile_only}"}, {{}, {}, kCameraProfile}},
    // An option of a kind wins over --metadata for that kind, wherever it stands.
    {"ExifOptionWins", {"--exif={own_exif}", "--metadata={camera}"}, {kOwnExif, kCameraXmp, kCameraProfile}},
    {"XmpOptionWins", {"--metadata={camera}", "--xmp={own_packet}"},
     {kCameraExif, xmp_identifier() + kOwnPacket, kCameraProfile}},
    {"IccOptionWins", {"--metadata={camera}", "--icc={own_profile}"}, {kCameraExif, kCameraXmp, kOwnProfile}},
    {"TwoOptionsWin", {"--metadata={camera}", "--icc={own_profile}", "--exif=-"}, {kOwnExif, kCameraXmp, kOwnProfile},
     "own_exif"},
    // Each option alone, from the camera JPEG.
    {"IccFromJpeg", {"--icc={camera}"}, {{}, {}, kCameraProfile}},
    {"IccFromJpegOnStandardInput", {"--icc=-"}, {{}, {}, kCameraProfile}, "camera"},
    {"XmpFromJpeg", {"--xmp={camera}"}, {{}, kCameraXmp, {}}},
    {"XmpPacketFile", {"--xmp={own_packet}"}, {{}, xmp_identifier() + kOwnPacket, {}}},
    {"XmpPacketOnStandardInput", {"--xmp=-", "--comment=c"}, {{}, xmp_identifier() + kOwnPacket, {}}, "own_packet",
     true},
    {"AllFromTheirOwnOptions", {"--icc={camera}", "--xmp={camera}", "--exif={camera}"}, kCamera},
};

// Replaces each "{name}" by its path: "--icc={camera}" becomes "--icc=" followed by the path of
// the camera file. Text in braces that is not a key stays as it is, and a text without braces,
// such as "--metadata=-", comes back unchanged.
std::string with_paths(std::string text, const std::map<std::string, std::string>& paths)
{
    for (const auto& [name, path] : paths) {
        const std::string word = "{" + name + "}";
        // The search restarts at the beginning after every replacement, so repeated words are all
        // handled. It ends only because no path contains its own "{name}" word.
        for (size_t at; (at = text.find(word)) != std::string::npos;)
            text.replace(at, word.size(), path);
    }
    return text;
}

// Puts every case file and the input image into one directory and maps their names to paths. A
// test must keep the object alive until the program has run, as the arguments hold only paths.
struct CaseFiles {
    TempDir dir;
    std::map<std::string, std::string> paths;
    CaseFiles()
    {
        for (const auto& [name, bytes] : case_file_contents()) {
            // The files whose names begin with "own" hold bare payloads and get .bin; the rest are
            // JPEGs.
            paths[name] = dir.file(name + (name.starts_with("own") ? ".bin" : ".jpg"));
            put_file_contents(paths[name], bytes);
        }
        // Added after the loop because the image is not one of the metadata files;
        // case_arguments() relies on this key being there.
        paths["image"] = dir.file("image.pgm");
        put_file_contents(paths["image"], letter_f_image());
    }
};

// Turns a case's arguments into real ones and puts the image path last, after every option.
std::vector<std::string> case_arguments(const std::vector<std::string>& args, const CaseFiles& files)
{
    std::vector<std::string> words;
    for (const std::string& arg : args)
        words.push_back(with_paths(arg, files.paths));
    words.push_back(files.paths.at("image"));
    return words;
}

// The number of APP2 segments the program should need when it fills each one. A segment's two-byte
// length counts itself, leaving 65535 - 2 = 65533 bytes, of which 14 go to the "ICC_PROFILE"
// identifier with its NUL (12), the number and the count.
size_t segments_for(size_t profile_size)
{
    constexpr size_t kDataPerSegment = 65533 - 14;
    // Division rounded up: 150000 bytes give 215518 / 65519 = 3 segments and 2000 bytes give 1,
    // while an empty profile gives 0.
    return (profile_size + kDataPerSegment - 1) / kDataPerSegment;
}

class CopiedMetadata : public testing::TestWithParam<CopyCase> {};

// Checks the output twice: first the contents, through libjpeg's saved markers and reassembled
// profile, then the order of the segments, through the raw marker sequence. Neither check would do
// alone, since equal payloads could stand in the wrong place.
TEST_P(CopiedMetadata, ReadsBackByteForByteInOrder)
{
    const CopyCase& c = GetParam();
    const CaseFiles files;
    std::vector<std::string> args = case_arguments(c.args, files);
    if (c.comment)
        args.insert(args.begin(), "--comment=c");
    // An unknown key throws here, so a misspelt name cannot pass as empty input.
    const std::string fed = c.standard_input.empty() ? "" : case_file_contents().at(c.standard_input);

    const ProgramResult r = run_jfifenc(args, fed);

    ASSERT_EQ(r.exit_status, 0) << r.err;
    // A full copy must be silent; warnings belong to the runs that end with status 2.
    EXPECT_EQ(r.err, "");
    const DecodedImage decoded = decode_jpeg(r.out);
    // The input image is 6 pixels wide and the camera JPEG 16, so this shows that the picture did
    // not come from the metadata file.
    EXPECT_EQ(decoded.width, 6);
    std::vector<std::string> app1;
    for (const JpegSegment& segment : decoded.saved_markers)
        if (segment.marker == kApp1)
            app1.emplace_back(segment.payload.begin(), segment.payload.end());
    // Exif is listed before XMP whatever the order of the options, and absent kinds are skipped,
    // so the list matches the APP1 segments one to one.
    std::vector<std::string> expected_app1;
    for (const std::optional<std::string>& payload : {c.expected.exif, c.expected.xmp})
        if (payload)
            expected_app1.push_back(*payload);
    // Stops the test on a difference, because the loop below indexes both vectors with the same i.
    ASSERT_EQ(app1.size(), expected_app1.size());
    // Compared inside EXPECT_TRUE so that a mismatch reports an index and a size instead of
    // printing thousands of binary bytes.
    for (size_t i = 0; i < app1.size(); ++i)
        EXPECT_TRUE(app1[i] == expected_app1[i]) << "APP1 " << i << " of " << app1[i].size() << " bytes differs";
    // A case without a profile expects an empty one here, so an unwanted profile fails as well as
    // a damaged one.
    const std::string profile(decoded.icc_profile.begin(), decoded.icc_profile.end());
    EXPECT_TRUE(profile == c.expected.profile.value_or("")) << "profile of " << profile.size() << " bytes read back";

    // Builds the exact opening of the stream. For the camera set with a comment it is SOI, APP0,
    // COM, APP1, APP1, APP2 three times, DQT.
    std::vector<int> expected{kSoi, kApp0};
    if (c.comment)
        expected.push_back(kCom);
    expected.insert(expected.end(), expected_app1.size(), kApp1);
    if (c.expected.profile)
        expected.insert(expected.end(), segments_for(c.expected.profile->size()), kApp2);
    // Ending the list with DQT makes an extra segment after the expected ones show up as a
    // mismatch.
    expected.push_back(kDqt);
    const std::vector<int> markers = marker_sequence(r.out);
    // Without this the iterator arithmetic below could run past the end of a short marker list.
    // Markers after the first DQT are not compared.
    ASSERT_GE(markers.size(), expected.size());
    EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Markers, CopiedMetadata, testing::ValuesIn(copy_cases), case_names::by_name);

// ---- Refused: status 1, one line naming the file, no JPEG ----

struct RefusedCase {
    const char* name;
    std::string option;  // "--icc", "--xmp" or "--metadata"
    std::string file;    // its contents
    std::string message;  // after "jfifenc: "; {file} is its path
};

// Cut into pieces of 20000 bytes below, this gives three: 20000, 20000 and 10000.
const std::string kProfile = icc_profile_bytes(50000);

// Builds a JPEG whose ICC segments carry the given pairs of number and count, right or wrong. The
// data is taken by position in the list, not by the number claimed.
std::string numbered(const std::vector<std::pair<unsigned, unsigned>>& numbers)
{
    const std::vector<std::string> pieces = pieces_of(kProfile, 20000);
    Segments segments;
    // A list longer than the three pieces repeats the last one: for a fourth entry i is 3 and
    // min(3, 2) picks piece 2.
    for (size_t i = 0; i < numbers.size(); ++i)
        segments.emplace_back(JPEG_APP0 + 2, icc_app2_payload(numbers[i].first, numbers[i].second,
                                                              pieces.at(std::min(i, pieces.size() - 1))));
    return jpeg_with(segments);
}

// A JFIF opening of 20 bytes, so the next segment is at offset 20.
const std::string kJfifStart = "\xFF\xD8\xFF\xE0\x00\x10JFIF\0\x01\x02\0\0\x01\0\x01\0\0"s;

// Rows that quote offset 20 put their faulty bytes directly after kJfifStart, so changing its
// length would change those messages. IccSegmentsThatAreNoProfile is numbered correctly as 1 of 1
// but holds just the first 20000 of 50000 bytes, so it gets past the numbering checks. XmpTooLarge
// asks for a packet one byte above the limit its message gives.
const RefusedCase refused_cases[] = {
    {"IccMissingSegment", "--icc", numbered({{1, 3}, {3, 3}}), "ICC profile file '{file}' lacks ICC_PROFILE segment 2 of 3"},
    {"IccRepeatedSegment", "--icc", numbered({{1, 3}, {2, 3}, {2, 3}, {3, 3}}),
     "ICC profile file '{file}' has ICC_PROFILE segment 2 of 3 twice"},
    {"IccCountsDiffer", "--icc", numbered({{1, 3}, {2, 4}, {3, 3}}),
     "ICC profile file '{file}' has ICC_PROFILE segments that disagree on their count: 3 and 4"},
    {"IccNumberZero", "--icc", kJfifStart + jpeg_segment(0xE2, icc_app2_payload(0, 2, "data")) + "\xFF\xD9"s,
     "ICC profile file '{file}' has an ICC_PROFILE segment at offset 20 numbered 0 of 2"},
    {"IccNumberAboveCount", "--icc", kJfifStart + jpeg_segment(0xE2, icc_app2_payload(3, 2, "data")) + "\xFF\xD9"s,
     "ICC profile file '{file}' has an ICC_PROFILE segment at offset 20 numbered 3 of 2"},
    {"IccSegmentWithoutNumbers", "--icc", kJfifStart + jpeg_segment(0xE2, "ICC_PROFILE\0"s) + "\xFF\xD9"s,
     "ICC profile file '{file}' has an ICC_PROFILE segment at offset 20 too short to hold its number and count"},
    {"IccSegmentsThatAreNoProfile", "--icc", numbered({{1, 1}}),
     "ICC profile file '{file}' has ICC_PROFILE segments that do not make an ICC profile"},
    {"IccJpegWithoutProfile", "--icc", jpeg_with(kCameraApp1),
     "ICC profile file '{file}' is a JPEG without an ICC_PROFILE APP2 segment"},
    {"IccJpegCutShort", "--icc", kJfifStart + jpeg_segment(0xE2, icc_app2_payload(1, 1, kProfile)).substr(0, 900),
     "ICC profile file '{file}' is a JPEG cut short: the segment at offset 20 runs past the end of the file"},
    {"IccJpegEndingBeforeAnyScan", "--icc", kJfifStart,
     "ICC profile file '{file}' is a JPEG cut short: it ends at offset 20, before its first scan"},
    {"IccJpegWithoutMarker", "--icc", kJfifStart + "JFIF"s,
     "ICC profile file '{file}' is not a valid JPEG: no marker at offset 20"},
    {"IccJpegSegmentLengthZero", "--icc", kJfifStart + "\xFF\xE2\x00\x00"s,
     "ICC profile file '{file}' is not a valid JPEG: the segment at offset 20 has a length of 0"},
    {"XmpTooLarge", "--xmp", xmp_packet(65503),
     "XMP file '{file}' holds more than 65502 bytes, the most an XMP APP1 segment carries"},
    {"XmpEmpty", "--xmp", "", "XMP file '{file}' is empty"},
    {"XmpJpegWithoutXmp", "--xmp", jpeg_with({{JPEG_APP0 + 1, kCameraExif}}),
     "XMP file '{file}' is a JPEG without an XMP APP1 segment"},
    {"XmpJpegCutShort", "--xmp", kJfifStart + jpeg_segment(0xE1, kCameraXmp).substr(0, 100),
     "XMP file '{file}' is a JPEG cut short: the segment at offset 20 runs past the end of the file"},
    {"MetadataNotAJpeg", "--metadata", icc_profile_bytes(300),
     "Metadata file '{file}' is not a JPEG: it does not start with FF D8"},
    {"MetadataEmpty", "--metadata", "", "Metadata file '{file}' is not a JPEG: it does not start with FF D8"},
    {"MetadataMissingSegment", "--metadata", numbered({{2, 3}, {3, 3}}),
     "Metadata file '{file}' lacks ICC_PROFILE segment 1 of 3"},
    {"MetadataCountsDiffer", "--metadata", numbered({{1, 2}, {2, 3}}),
     "Metadata file '{file}' has ICC_PROFILE segments that disagree on their count: 2 and 3"},
    {"MetadataJpegWithoutMarker", "--metadata", kJfifStart + "\x00"s,
     "Metadata file '{file}' is not a valid JPEG: no marker at offset 20"},
};

class RefusedMetadataFile : public testing::TestWithParam<RefusedCase> {};

// The image is a good one, so the metadata file is the only thing in the run that can cause the
// refusal.
TEST_P(RefusedMetadataFile, EndsNamingTheFile)
{
    const RefusedCase& c = GetParam();
    const TempFile image(letter_f_image(), ".pgm");
    const TempFile file(c.file);

    const ProgramResult r = run_jfifenc({c.option + "=" + file.path(), image.path()});

    EXPECT_EQ(r.exit_status, 1);
    // The parameter is const, so the path goes into a copy. Every message in the table must
    // contain "{file}", or find returns npos and replace throws; 6 is the length of that word.
    std::string message = c.message;
    message.replace(message.find("{file}"), 6, file.path());
    // Comparing all of standard error also proves that the message is the only line.
    EXPECT_EQ(r.err, "jfifenc: " + message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Markers, RefusedMetadataFile, testing::ValuesIn(refused_cases), case_names::by_name);

// ---- Nothing to copy: a warning, the JPEG all the same, status 2 ----

struct NothingCase {
    const char* name;
    // The --metadata option must come first, because the test looks at args[0] to decide whether
    // to feed standard input.
    std::vector<std::string> args;
    // May contain "{name}" words like the arguments; a file read from standard input is named '-'
    // instead.
    std::string warning;  // after "jfifenc: "
    // True when a separate --exif option still supplies a block although nothing was copied from
    // the metadata file.
    bool exif_written;
};

// The warning lists only the kinds still wanted from the file. With --exif given, the Exif block
// in exif_only is not used and the message leaves Exif out.
const NothingCase nothing_cases[] = {
    {"NoneOfTheThree", {"--metadata={none}"},
     "Metadata file '{none}' holds no Exif block, XMP packet or ICC profile; nothing copied from it", false},
    // What an option gives is not looked for in the file.
    {"NoneOfTheKindsLeft", {"--metadata={exif_only}", "--exif={own_exif}"},
     "Metadata file '{exif_only}' holds no XMP packet or ICC profile; nothing copied from it", true},
    {"OnStandardInput", {"--metadata=-"},
     "Metadata file '-' holds no Exif block, XMP packet or ICC profile; nothing copied from it", false},
};

class NothingToCopy : public testing::TestWithParam<NothingCase> {};

// Status 2 still comes with a complete JPEG, so the output is decoded and its metadata checked as
// after a success.
TEST_P(NothingToCopy, WarnsAndEndsWithStatusTwo)
{
    const NothingCase& c = GetParam();
    const CaseFiles files;
    const bool fed = c.args[0] == "--metadata=-";

    const ProgramResult r = run_jfifenc(case_arguments(c.args, files), fed ? case_file_contents().at("none") : "");

    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "jfifenc: " + with_paths(c.warning, files.paths) + "\n");
    const DecodedImage decoded = decode_jpeg(r.out);
    EXPECT_EQ(decoded.width, 6);
    EXPECT_TRUE(decoded.icc_profile.empty());
    std::vector<std::string> app1;
    for (const JpegSegment& segment : decoded.saved_markers)
        if (segment.marker == kApp1)
            app1.emplace_back(segment.payload.begin(), segment.payload.end());
    // Compares the whole APP1 list, so neither the extension segment in "none" nor the unused Exif
    // block of exif_only may slip through.
    EXPECT_EQ(app1, c.exif_written ? std::vector<std::string>{kOwnExif} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Markers, NothingToCopy, testing::ValuesIn(nothing_cases), case_names::by_name);

// Several images: each JPEG carries the metadata, and a warning makes the run's status 2.
TEST(MetadataInBatch, EveryImageGetsItAndTheWarningCounts)
{
    // The same directory serves for the inputs and, through --outdir, for the outputs. The new
    // names image.jpg and second.jpg differ from every case file's name.
    const CaseFiles files;
    const std::string second = files.dir.file("second.pgm");
    put_file_contents(second, letter_f_image());
    ASSERT_EQ(run_jfifenc({"--outdir=" + files.dir.path(), "--metadata=" + files.paths.at("camera"),
                           files.paths.at("image"), second})
                  .exit_status,
              0);
    for (const char* name : {"image.jpg", "second.jpg"}) {
        const DecodedImage decoded = decode_jpeg(file_contents(files.dir.file(name)));
        EXPECT_TRUE(std::string(decoded.icc_profile.begin(), decoded.icc_profile.end()) == kCameraProfile) << name;
        // Five segments in all: one Exif, one XMP and the three that a 150000-byte profile needs.
        EXPECT_EQ(decoded.saved_markers.size(), 2 + segments_for(kCameraProfile.size())) << name;
    }

    // Over the JPEGs of the first run: replacing them needs --overwrite.
    const ProgramResult warned = run_jfifenc({"--overwrite", "--outdir=" + files.dir.path(),
                                              "--metadata=" + files.paths.at("none"), files.paths.at("image"), second});
    // Both images convert, yet the warning about the metadata file alone must raise the status of
    // the whole run.
    EXPECT_EQ(warned.exit_status, 2) << warned.err;
}

}  // namespace
}  // namespace camera_metadata_tests
