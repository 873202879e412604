// Which camera JPEG of a --metadata folder an image takes: its base name
// with .jpg or .jpeg in any case, the first in byte order among several,
// never a folder; standard input none.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "markers/metadata_folder.h"
#include "support/case_names.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

struct PairingCase {
    const char* name;
    std::string image;
    std::vector<std::string> entries;
    std::string paired;  // "": none
};

const PairingCase pairing_cases[] = {
    {"LowerJpg", "shots/IMG_1.pgm", {"IMG_0.jpg", "IMG_1.jpg", "IMG_10.jpg"}, "IMG_1.jpg"},
    {"UpperJpeg", "IMG_1.ppm", {"IMG_1.JPEG"}, "IMG_1.JPEG"},
    {"MixedCase", "a/b/IMG_1.PAM", {"IMG_1.JpEg"}, "IMG_1.JpEg"},
    {"UpperCaseFirstOfSeveral", "IMG_1.ppm", {"IMG_1.jpg", "IMG_1.jpeg", "IMG_1.JPG"}, "IMG_1.JPG"},
    {"JpegBeforeJpgInByteOrder", "IMG_1.ppm", {"IMG_1.jpg", "IMG_1.jpeg"}, "IMG_1.jpeg"},
    {"OnlyTheLastExtensionGoes", "trip.day1.ppm", {"trip.jpg", "trip.day1.jpg"}, "trip.day1.jpg"},
    {"NameWithoutExtension", "scan", {"scan.jpg"}, "scan.jpg"},
    {"BaseNameExactly", "IMG_1.ppm", {"img_1.jpg", "IMG_1x.jpg", "IMG_1.jpg.bak", "IMG_1.jfif", "IMG_1.png"}, ""},
    {"NoExtensionIsNoPair", "IMG_1.ppm", {"IMG_1", "IMG_1."}, ""},
    {"StandardInputNamesNothing", "-", {"-.jpg"}, ""},
};

class MetadataPairing : public testing::TestWithParam<PairingCase> {};

TEST_P(MetadataPairing, TakesTheJpegOfTheImagesBaseName)
{
    const PairingCase& c = GetParam();
    if (c.image != "-") {
        EXPECT_EQ(paired_jpeg_name(image_base_name(c.image), c.entries), c.paired);
    }
    // The same through the folder itself.
    const TempDir folder;
    for (const std::string& entry : c.entries)
        put_file_contents(folder.file(entry), "camera");
    EXPECT_EQ(camera_jpeg_for(list_camera_folder(folder.path().c_str(), {}), "", c.image),
              c.paired.empty() ? "" : folder.file(c.paired));
}

INSTANTIATE_TEST_SUITE_P(Folder, MetadataPairing, testing::ValuesIn(pairing_cases), case_names::by_name);

TEST(MetadataPairing, AFolderNamedLikeAJpegIsPassedOver)
{
    const TempDir folder;
    ASSERT_EQ(::mkdir(folder.file("IMG_1.JPG").c_str(), 0700), 0);
    put_file_contents(folder.file("IMG_1.jpg"), "camera");
    EXPECT_EQ(camera_jpeg_for(list_camera_folder(folder.path().c_str(), {}), "", "IMG_1.ppm"),
              folder.file("IMG_1.jpg"));
    ::rmdir(folder.file("IMG_1.JPG").c_str());
}

// A place's own folder first, then the folder itself; a place not listed,
// or without the base name, falls back; the path spelt from the folder as given.
TEST(MetadataPairing, ByPlaceThenByBaseName)
{
    const TempDir folder;
    ASSERT_EQ(::mkdir(folder.file("2023").c_str(), 0700), 0);
    put_file_contents(folder.file("2023/IMG_1.JPG"), "camera");
    put_file_contents(folder.file("2023/IMG_1.jpg"), "camera");
    put_file_contents(folder.file("IMG_1.jpg"), "camera");
    put_file_contents(folder.file("IMG_2.jpeg"), "camera");
    const CameraFolder listed = list_camera_folder((folder.path() + "/").c_str(), {"2023", "2024"});
    EXPECT_EQ(camera_jpeg_for(listed, "2023", "lib/2023/IMG_1.ppm"), folder.file("2023/IMG_1.JPG"));
    EXPECT_EQ(camera_jpeg_for(listed, "2023", "IMG_2.ppm"), folder.file("IMG_2.jpeg"));
    EXPECT_EQ(camera_jpeg_for(listed, "2024", "IMG_1.ppm"), folder.file("IMG_1.jpg"));
    EXPECT_EQ(camera_jpeg_for(listed, "", "IMG_1.ppm"), folder.file("IMG_1.jpg"));
    EXPECT_EQ(camera_jpeg_for(listed, "2025", "IMG_1.ppm"), folder.file("IMG_1.jpg"));
    EXPECT_EQ(camera_jpeg_for(listed, "2023", "IMG_3.ppm"), "");
    EXPECT_EQ(camera_jpeg_for(listed, "2023", "-"), "");
    for (const char* name : {"2023/IMG_1.JPG", "2023/IMG_1.jpg", "IMG_1.jpg", "IMG_2.jpeg"})
        ::unlink(folder.file(name).c_str());
    ::rmdir(folder.file("2023").c_str());
}

// A place's folder that is there but cannot be listed (a link that loops,
// which stops root too): its images pair with nothing, not with a JPEG of
// the folder itself meant for another image.
TEST(MetadataPairing, UnreadablePlaceDoesNotFallBack)
{
    const TempDir folder;
    ASSERT_EQ(::symlink("2023", folder.file("2023").c_str()), 0);
    put_file_contents(folder.file("IMG_1.jpg"), "camera");
    const CameraFolder listed = list_camera_folder(folder.path().c_str(), {"2023", "2024"});
    EXPECT_EQ(camera_jpeg_for(listed, "2023", "IMG_1.ppm"), "");
    EXPECT_EQ(camera_jpeg_for(listed, "2024", "IMG_1.ppm"), folder.file("IMG_1.jpg"));  // missing: falls back
    EXPECT_EQ(camera_jpeg_for(listed, "", "IMG_1.ppm"), folder.file("IMG_1.jpg"));
    ::unlink(folder.file("2023").c_str());
    ::unlink(folder.file("IMG_1.jpg").c_str());
}

TEST(MetadataPairing, FolderTold)
{
    const TempDir folder;
    const TempFile file("x");
    EXPECT_TRUE(names_a_folder(folder.path().c_str()));
    EXPECT_FALSE(names_a_folder(file.path().c_str()));
    EXPECT_FALSE(names_a_folder((folder.path() + "/missing").c_str()));
}

}  // namespace
