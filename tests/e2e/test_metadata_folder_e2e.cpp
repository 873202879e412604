// --metadata=DIR and --upright through the built program. Camera JPEGs made
// here in a folder of their own, images in another: each image's JPEG
// carries the Exif block of the camera JPEG of its base name (APP1 parsed
// back and compared byte for byte), an image without one warns and the run
// ends with status 2, and no JPEG of the run may go into the folder.
// --upright: the Exif block written has Orientation 1 where it had another
// value, in either byte order, and is as it was without the tag.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/metadata_builder.h"
#include "support/reference_encoder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace metadata_folder_tests {
namespace {

using case_names::PrintTo;
using namespace std::string_literals;

constexpr unsigned kShort = 3, kAscii = 2;

std::vector<TiffEntry> ifd0(unsigned orientation)
{
    return {{0x010F, kAscii, 4, 0x41424300}, {0x0112, kShort, 1, orientation}};
}

// A camera's photograph: a small JPEG from libjpeg carrying exif as APP1.
std::string camera_jpeg(const std::string& exif)
{
    const ReferenceImage image{16, 8, 3, std::vector<uint8_t>(16 * 8 * 3, 120)};
    return reference_jpeg(image, {}, [&](j_compress_ptr compressor) {
        jpeg_write_marker(compressor, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    });
}

// The APP1 payloads of a JPEG, parsed from its segments.
std::vector<std::string> app1_of(const std::string& jpeg)
{
    std::vector<std::string> found;
    for (const JpegSegment& segment : parse_segments(jpeg))
        if (segment.marker == kApp1)
            found.emplace_back(segment.payload.begin(), segment.payload.end());
    return found;
}

const std::string kFirstExif = exif_with_ifd0(TiffOrder::big_endian, ifd0(6), 8, 100);
const std::string kSecondExif = exif_with_ifd0(TiffOrder::little_endian, ifd0(8), 8, 200);
const std::string kOtherExif = exif_payload(300);

// A camera folder and an image folder, with "{cam}" and "{img}" in a case's
// words and messages standing for their paths.
struct Library {
    TempDir cam;
    TempDir img;
    TempDir out;
    Library()
    {
        put_file_contents(cam.file("IMG_1.jpg"), camera_jpeg(kFirstExif));
        put_file_contents(cam.file("IMG_2.JPEG"), camera_jpeg(kSecondExif));
        put_file_contents(cam.file("other.jpg"), camera_jpeg(kOtherExif));
        for (const char* name : {"IMG_1.pgm", "IMG_2.ppm", "IMG_3.pgm"})
            put_file_contents(img.file(name), letter_f_image());
    }
    std::string expand(std::string text) const
    {
        for (const auto& [word, path] : {std::pair{"{cam}"s, cam.path()}, std::pair{"{img}"s, img.path()},
                                         std::pair{"{out}"s, out.path()}})
            for (size_t at; (at = text.find(word)) != std::string::npos;)
                text.replace(at, word.size(), path);
        return text;
    }
};

struct FolderCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // exact
    // The APP1 payloads of each JPEG written, by its path ("-": standard output).
    std::vector<std::pair<std::string, std::vector<std::string>>> written;
    std::string standard_input = "";
};

const FolderCase folder_cases[] = {
    {"EachImageItsOwn",
     {"--metadata={cam}", "--outdir={out}", "{img}/IMG_1.pgm", "{img}/IMG_2.ppm"},
     0,
     "",
     {{"{out}/IMG_1.jpg", {kFirstExif}}, {"{out}/IMG_2.jpg", {kSecondExif}}}},
    {"ImageWithoutOneWarns",
     {"--metadata={cam}", "--outdir={out}", "{img}/IMG_1.pgm", "{img}/IMG_3.pgm"},
     2,
     "jfifenc: {img}/IMG_3.pgm: Metadata folder '{cam}' holds no IMG_3.jpg or IMG_3.jpeg for '{img}/IMG_3.pgm'; "
     "nothing copied for it\n",
     {{"{out}/IMG_1.jpg", {kFirstExif}}, {"{out}/IMG_3.jpg", {}}}},
    {"OneImageToStandardOutput", {"--metadata={cam}/", "{img}/IMG_2.ppm"}, 0, "", {{"-", {kSecondExif}}}},
    {"StandardInputHasNoName",
     {"--metadata={cam}"},
     2,
     "jfifenc: Metadata folder '{cam}' holds no JPEG for standard input, which has no name to pair; nothing "
     "copied for it\n",
     {{"-", {}}},
     "image"},
    // The camera JPEG holds an Exif block only: with --exif given, nothing is
    // left to copy from it, and it warns as a --metadata file does.
    {"ExifOptionStillWins",
     {"--metadata={cam}", "--exif={cam}/other.jpg", "{img}/IMG_1.pgm"},
     2,
     "jfifenc: Metadata file '{cam}/IMG_1.jpg' holds no XMP packet or ICC profile; nothing copied from it\n",
     {{"-", {kOtherExif}}}},
    {"FileFormAsBefore", {"--metadata={cam}/IMG_2.JPEG", "{img}/IMG_1.pgm"}, 0, "", {{"-", {kSecondExif}}}},
    {"UprightFromTheFolder",
     {"--metadata={cam}", "--upright", "--outdir={out}", "{img}/IMG_1.pgm", "{img}/IMG_2.ppm"},
     0,
     "",
     {{"{out}/IMG_1.jpg", {exif_with_ifd0(TiffOrder::big_endian, ifd0(1), 8, 100)}},
      {"{out}/IMG_2.jpg", {exif_with_ifd0(TiffOrder::little_endian, ifd0(1), 8, 200)}}}},
    // No JPEG of the run goes into the folder it reads: refused before anything is written.
    {"BesideImagesInTheFolder",
     {"--metadata={img}", "{img}/IMG_1.pgm", "{img}/IMG_3.pgm"},
     1,
     "jfifenc: '{img}/IMG_1.jpg' would be written into '{img}', the --metadata folder camera JPEGs are read "
     "from; nothing was converted\n",
     {{"{img}/IMG_1.jpg", {"missing"}}}},
    {"OutdirIsTheFolder",
     {"--metadata={cam}", "--outdir={cam}", "{img}/IMG_1.pgm"},
     1,
     "jfifenc: '{cam}/IMG_1.jpg' would be written into '{cam}', the --metadata folder camera JPEGs are read "
     "from; nothing was converted\n",
     {}},
    {"OutputIsTheCameraJpeg",
     {"--metadata={cam}", "--output={cam}/IMG_1.jpg", "{img}/IMG_1.pgm"},
     1,
     "jfifenc: '{cam}/IMG_1.jpg' would be written into '{cam}', the --metadata folder camera JPEGs are read "
     "from; nothing was converted\n",
     {}},
};

class MetadataFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(MetadataFolder, PairsEachImageWithItsCameraJpeg)
{
    const FolderCase& c = GetParam();
    const Library library;
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(library.expand(arg));
    const std::string camera_before = file_contents(library.cam.file("IMG_1.jpg"));

    const ProgramResult r = run_jfifenc(args, c.standard_input.empty() ? "" : letter_f_image());

    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_EQ(r.err, library.expand(c.err));
    EXPECT_TRUE(file_contents(library.cam.file("IMG_1.jpg")) == camera_before);
    for (const auto& [where, app1] : c.written) {
        const std::string path = library.expand(where);
        if (app1 == std::vector<std::string>{"missing"}) {
            EXPECT_EQ(file_contents(path), "") << path << " was written";
            continue;
        }
        const std::string jpeg = where == "-" ? r.out : file_contents(path);
        ASSERT_FALSE(jpeg.empty()) << path;
        EXPECT_EQ(decode_jpeg(jpeg).width, 6);
        const std::vector<std::string> found = app1_of(jpeg);
        ASSERT_EQ(found.size(), app1.size()) << path;
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_TRUE(found[i] == app1[i]) << path << ": APP1 " << i << " of " << found[i].size() << " bytes";
    }
    for (const std::string& name : library.out.entries())
        ::unlink(library.out.file(name).c_str());
}

INSTANTIATE_TEST_SUITE_P(Markers, MetadataFolder, testing::ValuesIn(folder_cases), case_names::by_name);

// ---- --upright on --exif blocks: both byte orders, with and without the tag ----

struct UprightCase {
    const char* name;
    std::string exif;      // the --exif file, a raw block
    std::string expected;  // the APP1 payload written
};

const UprightCase upright_cases[] = {
    {"BigEndianTagSet", exif_with_ifd0(TiffOrder::big_endian, ifd0(6), 8, 64),
     exif_with_ifd0(TiffOrder::big_endian, ifd0(1), 8, 64)},
    {"LittleEndianTagSet", exif_with_ifd0(TiffOrder::little_endian, ifd0(8), 8, 64),
     exif_with_ifd0(TiffOrder::little_endian, ifd0(1), 8, 64)},
    {"BigEndianWithoutTag", exif_with_ifd0(TiffOrder::big_endian, {{0x010F, kAscii, 4, 0x41424300}}, 8, 64),
     exif_with_ifd0(TiffOrder::big_endian, {{0x010F, kAscii, 4, 0x41424300}}, 8, 64)},
    {"LittleEndianWithoutTag", exif_payload(500, TiffOrder::little_endian),
     exif_payload(500, TiffOrder::little_endian)},
    {"AlreadyUpright", exif_with_ifd0(TiffOrder::little_endian, ifd0(1)),
     exif_with_ifd0(TiffOrder::little_endian, ifd0(1))},
};

class Upright : public testing::TestWithParam<UprightCase> {};

TEST_P(Upright, SetsOrientationOneAndNothingElse)
{
    const UprightCase& c = GetParam();
    const TempFile image(letter_f_image(), ".pgm");
    const TempFile exif(c.exif, ".exif");

    const ProgramResult r = run_jfifenc({"--upright", "--exif=" + exif.path(), image.path()});
    const ProgramResult without = run_jfifenc({"--exif=" + exif.path(), image.path()});

    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(decode_jpeg(r.out).width, 6);
    const std::vector<std::string> found = app1_of(r.out);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0] == c.expected) << "APP1 of " << found[0].size() << " bytes differs";
    // Without the option the block goes out as it came.
    ASSERT_EQ(app1_of(without.out).size(), 1u);
    EXPECT_TRUE(app1_of(without.out)[0] == c.exif);
}

INSTANTIATE_TEST_SUITE_P(Markers, Upright, testing::ValuesIn(upright_cases), case_names::by_name);

// Without an Exif block --upright is silent and changes no status; --verbose says why nothing was set.
TEST(Upright, WithoutExifNothingToSet)
{
    const TempFile image(letter_f_image(), ".pgm");
    const ProgramResult quiet = run_jfifenc({"--upright", image.path()});
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(app1_of(quiet.out).empty());

    const ProgramResult verbose = run_jfifenc({"--upright", "--verbose", image.path()});
    EXPECT_EQ(verbose.exit_status, 0);
    EXPECT_NE(verbose.err.find("jfifenc: --upright: no Exif block is written; there is no Orientation to set.\n"),
              std::string::npos)
        << verbose.err;
}

}  // namespace
}  // namespace metadata_folder_tests
