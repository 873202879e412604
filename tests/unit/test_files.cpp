// Opening input files, and the pieces of a path.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/case_names.h"
#include "support/temp_files.h"
#include "toolkit/files.h"

namespace {

using case_names::PrintTo;

TEST(PmOpenr, DashIsStandardInputItself)
{
    EXPECT_EQ(pm_openr("-"), stdin);
}

TEST(PmOpenr, OpensFileForReadingBytes)
{
    // The explicit length of 5 keeps the zero byte and the b after it; without it the string would
    // end after three bytes.
    TempFile file(std::string("a\r\n\0b", 5));
    FILE* stream = pm_openr(file.path().c_str());
    char bytes[8];
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream), 5u);
    EXPECT_EQ(std::string(bytes, 5), std::string("a\r\n\0b", 5));
    pm_close(stream);
}

TEST(PmOpenr, UnopenableFileIsFatalWithReason)
{
    EXPECT_EXIT(pm_openr("/nonexistent-dir/image.ppm"), testing::ExitedWithCode(1),
                "jfifenc: cannot open '/nonexistent-dir/image.ppm': No such file or directory\n");
    // On Linux a directory can be opened read-only and only a read of it fails; nothing is read
    // here, so pm_openr itself has to refuse it.
    EXPECT_EXIT(pm_openr("/"), testing::ExitedWithCode(1), "cannot open '/': Is a directory");
}


struct PathPieces {
    const char* path;
    const char* directory;
    const char* base;
};

TEST(PathPieces, DirectoryAndBase)
{
    // A bare name gets "." as its directory, a file in the root keeps "/", and a trailing slash
    // leaves the base empty.
    const PathPieces cases[] = {
        {"a.jpg", ".", "a.jpg"},       {"dir/a.jpg", "dir", "a.jpg"}, {"/a.jpg", "/", "a.jpg"},
        {"/x/y/a.jpg", "/x/y", "a.jpg"}, {"dir/", "dir", ""},         {"./a", ".", "a"},
    };
    for (const PathPieces& c : cases) {
        EXPECT_EQ(pm_directory_of(c.path), c.directory) << c.path;
        EXPECT_EQ(pm_base_of(c.path), c.base) << c.path;
    }
}

}  // namespace
