// The JPEG's name for each image of a batch, and how many run side by side.
#include <string>

#include <gtest/gtest.h>

#include "driver/batch.h"
#include "output/output_names.h"
#include "output/temporary_cleanup.h"

namespace output_names_test {

// Checks tables of inputs and expected results against the naming and job-count functions. A row
// is one call, and the loops use EXPECT, so a wrong row does not hide the rows after it. NameCase
// serves jpeg_name_for and jpeg_name_under alike; a null outdir means no --outdir was given.
struct NameCase {
    const char* input;
    const char* outdir;
    const char* expected;
};

TEST(OutputNames, EndingReplacedOrJpgAppended)
{
    const NameCase cases[] = {
        {"a.ppm", nullptr, "a.jpg"},
        {"a.pgm", nullptr, "a.jpg"},
        {"a.pbm", nullptr, "a.jpg"},
        {"a.pnm", nullptr, "a.jpg"},
        {"a.pam", nullptr, "a.jpg"},
        {"A.PPM", nullptr, "A.jpg"},
        {"a.PpM", nullptr, "a.jpg"},
        {"dir/sub/a.ppm", nullptr, "dir/sub/a.jpg"},
        {"a.png", nullptr, "a.png.jpg"},
        {"a", nullptr, "a.jpg"},
        {"a.ppm.gz", nullptr, "a.ppm.gz.jpg"},
        {"a.tar.ppm", nullptr, "a.tar.jpg"},
        {"a.ppmx", nullptr, "a.ppmx.jpg"},
        // Only the last ending goes, and only after a name.
        {"a.ppm.ppm", nullptr, "a.ppm.jpg"},
        {".ppm", nullptr, ".ppm.jpg"},
        {"dir/.ppm", nullptr, "dir/.ppm.jpg"},
        {"dir.ppm/a", nullptr, "dir.ppm/a.jpg"},
        // Into --outdir under the image's last component.
        {"dir/sub/a.ppm", "out", "out/a.jpg"},
        {"a.ppm", "out/", "out/a.jpg"},
        {"a b\nc.pgm", "/tmp", "/tmp/a b\nc.jpg"},
        {"dir/.ppm", "out", "out/.ppm.jpg"},
        {"x", "/", "/x.jpg"},
    };
    // A null outdir shows as "-" in the failure message.
    for (const NameCase& c : cases)
        EXPECT_EQ(jpeg_name_for(c.input, c.outdir), c.expected) << c.input << " in " << (c.outdir ? c.outdir : "-");
}

// A folder's image keeps its path under --outdir, or its place beside it.
TEST(OutputNames, MirroredUnderTheOutdir)
{
    // Unlike jpeg_name_for, the directories of the input survive: "sub/deep/a.ppm" into "out"
    // gives "out/sub/deep/a.jpg", not "out/a.jpg".
    const NameCase cases[] = {
        {"sub/deep/a.ppm", "out", "out/sub/deep/a.jpg"},
        {"sub/B.PGM", "out/", "out/sub/B.jpg"},
        {"a b/new\nline.pbm", "/o", "/o/a b/new\nline.jpg"},
        {"photos/sub/a.pam", nullptr, "photos/sub/a.jpg"},
        {"sub.ppm/x", "out", "out/sub.ppm/x.jpg"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(jpeg_name_under(c.input, c.outdir), c.expected) << c.input;
}

TEST(OutputNames, ImageNamesAFolderGives)
{
    for (const char* name : {"a.ppm", "a.PGM", "dir/b.pbm", "c.Pnm", "d.pam", "a.jpg.ppm"})
        EXPECT_TRUE(names_an_image(name)) << name;
    // An ending needs a name before it, and must be on the last component: in "a.ppm/b" it belongs
    // to the directory.
    for (const char* name : {".ppm", "dir/.pgm", "a.ppm.jpg", "a.ppmx", "ppm", "notes.txt", "a.ppm/b", ""})
        EXPECT_FALSE(names_an_image(name)) << name;
}

TEST(OutputNames, JpegNames)
{
    for (const char* name : {"b.jpg", "B.JPG", "b.jpeg", "dir/c.jfif", "x.Jpeg"})
        EXPECT_TRUE(names_a_jpeg(name)) << name;
    for (const char* name : {"b.png", "jpg", ".jpg", "b.jpg.ppm", "b.jpgx", "b_jpg", ""})
        EXPECT_FALSE(names_a_jpeg(name)) << name;
}

// asked 0 leaves the choice to the number of cores; cores 0 still has to give one job.
struct JobCountCase {
    int asked;
    unsigned cores;
    size_t images;
    unsigned expected;
};

TEST(BatchJobs, AskedOrCoresAtMostOnePerImage)
{
    // An explicit count may exceed the cores ({4, 2, 300} gives 4), but not the images ({4, 2, 1}
    // gives 1) nor kTemporarySlots, which caps the 1000 asked for 1000 images.
    const JobCountCase cases[] = {
        {0, 2, 300, 2}, {0, 8, 3, 3},  {1, 8, 300, 1},  {4, 2, 300, 4},
        {4, 2, 1, 1},   {0, 0, 10, 1}, {1000, 2, 1000, unsigned(kTemporarySlots)},
    };
    for (const JobCountCase& c : cases)
        EXPECT_EQ(batch_job_count(c.asked, c.cores, c.images), c.expected)
            << c.asked << " asked, " << c.cores << " cores, " << c.images << " images";
}

}  // namespace output_names_test
