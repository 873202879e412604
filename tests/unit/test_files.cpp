// Opening input files and reading big-endian shorts.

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
    EXPECT_EXIT(pm_openr("/"), testing::ExitedWithCode(1), "cannot open '/': Is a directory");
}

struct ShortCase {
    const char* name;
    std::string bytes;
    int status;
    short value;     // 1234 when it must be left untouched
    int next_byte;   // what the stream gives next: exactly two bytes are taken
};

class BigShort : public testing::TestWithParam<ShortCase> {};

TEST_P(BigShort, ReadsMostSignificantFirst)
{
    const ShortCase& c = GetParam();
    FilePtr stream = memory_stream(c.bytes);
    short value = 1234;
    EXPECT_EQ(pm_readbigshort(stream.get(), &value), c.status);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(std::getc(stream.get()), c.next_byte);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BigShort,
    testing::Values(ShortCase{"Positive", "\x12\x34\x56", 0, 0x1234, 0x56},
                    ShortCase{"Largest", "\x7f\xff", 0, 32767, EOF},
                    ShortCase{"Negative", "\xff\xfe", 0, -2, EOF},
                    ShortCase{"Smallest", std::string("\x80\x00", 2), 0, -32768, EOF},
                    ShortCase{"OneByte", "\x12", -1, 1234, EOF},
                    ShortCase{"Empty", "", -1, 1234, EOF}),
    case_names::by_name);

}  // namespace
