// --metadata=DIR and --upright through the built program. Camera JPEGs made
// here in a folder of their own, images in another: each image's JPEG
// carries the Exif block of the camera JPEG of its base name (APP1 parsed
// back and compared byte for byte), an image without one warns and the run
// ends with status 2, and no JPEG of the run may go into the folder.
// --upright: the Exif block written has Orientation 1 where it had another
// value, in either byte order, and is as it was without the tag.
// Images found by a walk pair by place (DIR/REL/BASE.jpg, then DIR/BASE.jpg),
// two taking one camera JPEG warn; a camera's Exif block is fitted to the
// image written (pixel dimensions, no thumbnail), read back here by a TIFF
// reader of the test's own; --upright sets the XMP's tiff:Orientation too.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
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

// ---- pairing by place ----

// A scratch tree under one folder, "{root}" standing for it in a case's
// words; removed whole, subfolders included.
struct Tree {
    TempDir root;
    ~Tree()
    {
        for (const std::string& name : root.entries())
            std::filesystem::remove_all(root.file(name));
    }
    void put(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(root.file(relative)).parent_path());
        put_file_contents(root.file(relative), bytes);
    }
    std::string expand(std::string text) const
    {
        for (size_t at; (at = text.find("{root}")) != std::string::npos;)
            text.replace(at, 6, root.path());
        return text;
    }
};

// Four camera blocks told apart by their Make and their tails.
const std::string kExifA = exif_with_ifd0(TiffOrder::big_endian, ifd0(6), 8, 11);
const std::string kExifB = exif_with_ifd0(TiffOrder::little_endian, ifd0(6), 8, 22);
const std::string kExifC = exif_with_ifd0(TiffOrder::big_endian, ifd0(3), 8, 33);
const std::string kExifD = exif_with_ifd0(TiffOrder::little_endian, ifd0(8), 8, 44);

struct PlaceCase {
    const char* name;
    // The tree: camera JPEGs (*.jpg) carrying the Exif block given, images
    // (any other name) the letter F.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    int status;
    std::string err;  // exact, unless err_part
    bool err_part = false;
    // The Exif block each JPEG written carries, by its path under {root}.
    std::vector<std::pair<std::string, std::string>> written = {};
};

const PlaceCase place_cases[] = {
    {"SameNameInTwoYears",
     {{"cam/2023/IMG_0001.jpg", kExifA}, {"cam/2024/IMG_0001.jpg", kExifB}, {"cam/IMG_0001.jpg", kExifC},
      {"lib/2023/IMG_0001.pgm", ""}, {"lib/2024/IMG_0001.pgm", ""}},
     {"--metadata={root}/cam", "--outdir={root}/out", "{root}/lib"},
     0,
     "",
     false,
     {{"out/2023/IMG_0001.jpg", kExifA}, {"out/2024/IMG_0001.jpg", kExifB}}},
    {"FallsBackToTheFolderItself",
     {{"cam/2023/IMG_0001.jpg", kExifA}, {"cam/IMG_0002.jpg", kExifC}, {"cam/2023/05/IMG_0003.jpg", kExifD},
      {"cam/2023/IMG_0003.jpg", kExifB}, {"lib/2023/IMG_0001.pgm", ""}, {"lib/2023/IMG_0002.pgm", ""},
      {"lib/2023/05/IMG_0003.pgm", ""}},
     {"--metadata={root}/cam", "--outdir={root}/out", "{root}/lib"},
     0,
     "",
     false,
     {{"out/2023/IMG_0001.jpg", kExifA}, {"out/2023/IMG_0002.jpg", kExifC}, {"out/2023/05/IMG_0003.jpg", kExifD}}},
    {"SharedCameraJpegWarnsNamingBoth",
     {{"cam/IMG_0001.jpg", kExifA}, {"lib/2023/IMG_0001.pgm", ""}, {"lib/2024/IMG_0001.pgm", ""}},
     {"--metadata={root}/cam", "--outdir={root}/out", "{root}/lib"},
     2,
     "jfifenc: {root}/lib/2024/IMG_0001.pgm: Metadata file '{root}/cam/IMG_0001.jpg' pairs with both '{root}/lib/2023/IMG_0001.pgm' and "
     "'{root}/lib/2024/IMG_0001.pgm'; its metadata is copied to both\n",
     false,
     {{"out/2023/IMG_0001.jpg", kExifA}, {"out/2024/IMG_0001.jpg", kExifA}}},
    // Named on the command line an image has no place: it pairs by base name.
    {"NamedImagesPairByBaseName",
     {{"cam/IMG_0001.jpg", kExifA}, {"cam/2023/IMG_0001.jpg", kExifB}, {"lib/2023/IMG_0001.pgm", ""},
      {"lib/IMG_0002.pgm", ""}, {"cam/IMG_0002.jpg", kExifC}},
     {"--metadata={root}/cam", "--outdir={root}/out", "{root}/lib/2023/IMG_0001.pgm", "{root}/lib/IMG_0002.pgm"},
     0,
     "",
     false,
     {{"out/IMG_0001.jpg", kExifA}, {"out/IMG_0002.jpg", kExifC}}},
    // One run for a tree whose camera JPEGs stand beside their images.
    {"CameraJpegsBesideTheImages",
     {{"lib/2023/IMG_0001.jpg", kExifA}, {"lib/2023/IMG_0001.pgm", ""}, {"lib/2024/IMG_0001.jpg", kExifB},
      {"lib/2024/IMG_0001.pgm", ""}},
     {"--metadata={root}/lib", "--outdir={root}/out", "{root}/lib"},
     0,
     "",
     false,
     {{"out/2023/IMG_0001.jpg", kExifA}, {"out/2024/IMG_0001.jpg", kExifB}}},
    // Written in place, each JPEG would replace its own camera JPEG.
    {"NeverReplacesACameraJpeg",
     {{"lib/2023/IMG_0001.jpg", kExifA}, {"lib/2023/IMG_0001.pgm", ""}},
     {"--metadata={root}/lib", "{root}/lib"},
     1,
     "nothing was converted",
     true},
};

class MetadataByPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(MetadataByPlace, EachImageTakesTheCameraJpegOfItsPlace)
{
    const PlaceCase& c = GetParam();
    const Tree tree;
    for (const auto& [relative, exif] : c.files)
        tree.put(relative, relative.ends_with(".jpg") ? camera_jpeg(exif) : letter_f_image());
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(tree.expand(arg));

    const ProgramResult r = run_jfifenc(args);

    EXPECT_EQ(r.exit_status, c.status) << r.err;
    if (c.err_part) {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, tree.expand(c.err));
    }
    for (const auto& [relative, exif] : c.files)
        if (relative.ends_with(".jpg")) {
            EXPECT_TRUE(file_contents(tree.root.file(relative)) == camera_jpeg(exif)) << relative << " changed";
        }
    for (const auto& [relative, exif] : c.written) {
        const std::string jpeg = file_contents(tree.root.file(relative));
        ASSERT_FALSE(jpeg.empty()) << relative;
        EXPECT_EQ(app1_of(jpeg), std::vector<std::string>{exif}) << relative;
    }
}

INSTANTIATE_TEST_SUITE_P(Markers, MetadataByPlace, testing::ValuesIn(place_cases), case_names::by_name);

// --update: an image skipped takes no camera JPEG, so the one converted does
// not warn; without --update both do.
TEST(MetadataByPlace, SkippedImageSharesNothing)
{
    const Tree tree;
    tree.put("cam/IMG_0001.jpg", camera_jpeg(kExifA));
    tree.put("lib/2023/IMG_0001.pgm", letter_f_image());
    tree.put("lib/2024/IMG_0001.pgm", letter_f_image());
    const std::vector<std::string> args = {"--metadata=" + tree.root.file("cam"), "--outdir=" + tree.root.file("out"),
                                           "--update", tree.root.file("lib")};
    const ProgramResult first = run_jfifenc(args);
    EXPECT_EQ(first.exit_status, 2) << first.err;
    // The 2023 image edited since: only it is converted again.
    std::filesystem::last_write_time(tree.root.file("lib/2023/IMG_0001.pgm"),
                                     std::filesystem::last_write_time(tree.root.file("out/2023/IMG_0001.jpg")) +
                                         std::chrono::seconds(5));
    const ProgramResult second = run_jfifenc(args);
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(second.err, "");
}

// ---- the camera's Exif block fitted to the image written ----

// What a TIFF reader of the test's own finds in an Exif APP1 payload: the
// Exif IFD's pixel dimensions, IFD0's Orientation and its link to IFD1.
struct ExifFound {
    std::optional<uint32_t> pixel_x, pixel_y, orientation;
    uint32_t ifd1 = 0xFFFFFFFF;
};

ExifFound read_exif(const std::string& payload)
{
    ExifFound found;
    if (payload.size() < 14 || payload.compare(0, 6, std::string("Exif\0\0", 6)) != 0)
        return found;
    const std::string tiff = payload.substr(6);
    const bool big = tiff[0] == 'M';
    const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(tiff.at(at))); };
    const auto u16 = [&](size_t at) { return big ? byte(at) << 8 | byte(at + 1) : byte(at + 1) << 8 | byte(at); };
    const auto u32 = [&](size_t at) {
        return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
    };
    // Each entry of the directory at offset, by tag: its value, read as its type says.
    const auto entries = [&](size_t offset, auto visit) {
        const uint32_t count = u16(offset);
        for (uint32_t i = 0; i < count; ++i) {
            const size_t entry = offset + 2 + 12 * i;
            const uint32_t type = u16(entry + 2);
            visit(u16(entry), type == 3 ? u16(entry + 8) : u32(entry + 8));
        }
        return offset + 2 + 12 * count;
    };
    uint32_t exif_ifd = 0;
    const size_t link = entries(u32(4), [&](uint32_t tag, uint32_t value) {
        if (tag == 0x0112)
            found.orientation = value;
        if (tag == 0x8769)
            exif_ifd = value;
    });
    found.ifd1 = u32(link);
    if (exif_ifd != 0)
        entries(exif_ifd, [&](uint32_t tag, uint32_t value) {
            if (tag == 0xA002)
                found.pixel_x = value;
            if (tag == 0xA003)
                found.pixel_y = value;
        });
    return found;
}

// The camera JPEG's block as the reader above sees it: the builder's layout.
TEST(FittedExif, ReaderSeesTheCameraBlock)
{
    for (const TiffOrder order : {TiffOrder::big_endian, TiffOrder::little_endian}) {
        CameraExif exif;
        exif.order = order;
        const ExifFound found = read_exif(camera_exif(exif));
        EXPECT_EQ(found.pixel_x, 4000u);
        EXPECT_EQ(found.pixel_y, 3000u);
        EXPECT_EQ(found.orientation, 6u);
        EXPECT_EQ(found.ifd1, 100u);
    }
}

struct FitCase {
    const char* name;
    TiffOrder order;
    std::vector<std::string> args;  // "{cam}", "{img}"
    bool fitted;                    // or copied as it is (--exif)
    unsigned orientation;
};

const FitCase fit_cases[] = {
    {"FolderBigEndian", TiffOrder::big_endian, {"--metadata={cam}", "{img}/IMG_1.pgm"}, true, 6},
    {"FolderLittleEndian", TiffOrder::little_endian, {"--metadata={cam}", "{img}/IMG_1.pgm"}, true, 6},
    {"FileForm", TiffOrder::big_endian, {"--metadata={cam}/IMG_1.jpg", "{img}/IMG_1.pgm"}, true, 6},
    {"FolderUpright", TiffOrder::little_endian, {"--metadata={cam}", "--upright", "{img}/IMG_1.pgm"}, true, 1},
    {"InABatch", TiffOrder::big_endian, {"--metadata={cam}", "--outdir={out}", "{img}/IMG_1.pgm"}, true, 6},
    {"ExifFileCopiedAsItIs", TiffOrder::little_endian, {"--exif={cam}/IMG_1.jpg", "{img}/IMG_1.pgm"}, false, 6},
};

class FittedExif : public testing::TestWithParam<FitCase> {};

TEST_P(FittedExif, DimensionsOfTheImageAndNoThumbnail)
{
    const FitCase& c = GetParam();
    Library library;
    CameraExif camera;
    camera.order = c.order;
    const std::string block = camera_exif(camera);
    put_file_contents(library.cam.file("IMG_1.jpg"), camera_jpeg(block));
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(library.expand(arg));

    const ProgramResult r = run_jfifenc(args);

    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string jpeg = args[1].starts_with("--outdir") ? file_contents(library.out.file("IMG_1.jpg")) : r.out;
    const std::vector<std::string> app1 = app1_of(jpeg);
    ASSERT_EQ(app1.size(), 1u);
    const ExifFound found = read_exif(app1[0]);
    EXPECT_EQ(found.orientation, c.orientation);
    if (!c.fitted) {
        EXPECT_TRUE(app1[0] == block);
        return;
    }
    EXPECT_EQ(found.pixel_x, 6u);
    EXPECT_EQ(found.pixel_y, 5u);
    EXPECT_EQ(found.ifd1, 0u);
    // The thumbnail's 64 bytes ended the block: they are gone, nothing else.
    ASSERT_EQ(app1[0].size(), block.size() - 64);
    EXPECT_EQ(app1[0].substr(6 + 100), block.substr(6 + 100, app1[0].size() - 6 - 100));
    for (const std::string& name : library.out.entries())
        ::unlink(library.out.file(name).c_str());
}

INSTANTIATE_TEST_SUITE_P(Markers, FittedExif, testing::ValuesIn(fit_cases), case_names::by_name);

// ---- --upright and the XMP packet ----

TEST(UprightXmp, TiffOrientationSetToOne)
{
    const std::string before = xmp_identifier() +
                               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                               "tiff:Orientation=\"6\" tiff:Make=\"ABC\"><tiff:Orientation>6</tiff:Orientation>"
                               "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string after = xmp_identifier() +
                              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                              "tiff:Orientation=\"1\" tiff:Make=\"ABC\"><tiff:Orientation>1</tiff:Orientation>"
                              "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const Library library;
    const ReferenceImage image{16, 8, 3, std::vector<uint8_t>(16 * 8 * 3, 120)};
    put_file_contents(library.cam.file("IMG_1.jpg"), reference_jpeg(image, {}, [&](j_compress_ptr compressor) {
        for (const std::string& payload : {kFirstExif, before})
            jpeg_write_marker(compressor, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(payload.data()),
                              static_cast<unsigned>(payload.size()));
    }));
    const std::string image_path = library.img.file("IMG_1.pgm");
    const std::string metadata = "--metadata=" + library.cam.path();

    const ProgramResult upright = run_jfifenc({metadata, "--upright", image_path});
    const ProgramResult plain = run_jfifenc({metadata, image_path});

    EXPECT_EQ(upright.exit_status, 0) << upright.err;
    EXPECT_EQ(app1_of(upright.out), (std::vector<std::string>{exif_with_ifd0(TiffOrder::big_endian, ifd0(1), 8, 100),
                                                              after}));
    EXPECT_EQ(app1_of(plain.out), (std::vector<std::string>{kFirstExif, before}));
}

}  // namespace
}  // namespace metadata_folder_tests
