// The ICC profile reader: a profile is taken whole, anything else is refused
// with the one reason that applies, a failed read is told from the end of the
// file, and the segment count is what libjpeg will write.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "markers/icc_profile.h"
#include "support/case_names.h"
#include "support/metadata_builder.h"
#include "support/scripted_stream.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

std::string with_bytes(std::string bytes, size_t at, const std::string& replacement)
{
    return bytes.replace(at, replacement.size(), replacement);
}

struct IccCase {
    const char* name;
    std::string file;
    FailureCode fault;
    uint32_t declared_size;  // checked when a header was there
};

const IccCase icc_cases[] = {
    {"Small", icc_profile_bytes(132), FailureCode::none, 132},
    {"TwoSegments", icc_profile_bytes(70000), FailureCode::none, 70000},
    {"Empty", "", FailureCode::empty, 0},
    {"ShorterThanHeader", icc_profile_bytes(132).substr(0, 127), FailureCode::icc_too_short, 132},
    {"SizeFieldTooSmall", with_bytes(icc_profile_bytes(300), 0, big_endian_32(299)),
     FailureCode::icc_size_mismatch, 299},
    {"SizeFieldTooLarge", with_bytes(icc_profile_bytes(300), 0, big_endian_32(0xFFFFFFFF)),
     FailureCode::icc_size_mismatch, 0xFFFFFFFF},
    {"TrailingByte", icc_profile_bytes(300) + "x", FailureCode::icc_size_mismatch, 300},
    {"NoSignature", with_bytes(icc_profile_bytes(300), 36, "ACSP"), FailureCode::icc_no_signature, 300},
    {"SignatureOneOff", with_bytes(with_bytes(icc_profile_bytes(300), 36, "xacs"), 40, "p"),
     FailureCode::icc_no_signature, 300},
    {"NotAProfileAtAll", std::string(4096, 'P'), FailureCode::icc_size_mismatch, 0x50505050},
};

class IccProfileTest : public testing::TestWithParam<IccCase> {};

TEST_P(IccProfileTest, TakesTheWholeFileOrSaysWhy)
{
    const IccCase& c = GetParam();
    const FilePtr file = memory_stream(c.file);

    const IccProfile profile = read_icc_profile(file.get());

    ASSERT_EQ(profile.failure.code, c.fault);
    EXPECT_EQ(profile.file_size, c.file.size());
    if (c.file.size() >= 4) {
        EXPECT_EQ(profile.declared_size, c.declared_size);
    }
    if (c.fault == FailureCode::none) {
        EXPECT_EQ(std::string(profile.data.begin(), profile.data.end()), c.file);
    } else {
        EXPECT_TRUE(profile.data.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, IccProfileTest, testing::ValuesIn(icc_cases),
                         case_names::by_name);

// Bytes, then a read that fails: never a profile, nor any other fault.
struct IccReadFailureCase {
    const char* name;
    std::string text;  // handed over before the failure
    int error;
};

const IccReadFailureCase icc_read_failure_cases[] = {
    {"AtOnce", "", EIO},
    {"InTheHeader", icc_profile_bytes(300).substr(0, 50), ENXIO},
    // Read in steps: the first one is whole, the second fails.
    {"InTheSecondStep", icc_profile_bytes(70000).substr(0, 65540), EIO},
    // Without a length to go by, the failure looked like the end of a valid profile.
    {"AfterAWholeProfile", icc_profile_bytes(4000), ETIMEDOUT},
};

class IccReadFailure : public testing::TestWithParam<IccReadFailureCase> {};

TEST_P(IccReadFailure, IsToldFromTheEndOfTheFile)
{
    const IccReadFailureCase& c = GetParam();
    ScriptedSource source{.text = c.text, .error = c.error};
    const FilePtr file = open_scripted(source);

    const IccProfile profile = read_icc_profile(file.get());

    EXPECT_EQ(profile.failure.code, FailureCode::read_failed);
    EXPECT_EQ(profile.failure.error, c.error);
    EXPECT_TRUE(profile.data.empty());
    EXPECT_EQ(source.failed_reads, 1) << "read again after a failed read";
}

INSTANTIATE_TEST_SUITE_P(Profiles, IccReadFailure, testing::ValuesIn(icc_read_failure_cases),
                         case_names::by_name);

// Every read of /proc/self/mem at offset 0 fails (nothing is mapped there).
TEST(IccProfile, ProcSelfMemIsAReadFailure)
{
    const FilePtr file(std::fopen("/proc/self/mem", "rb"));
    ASSERT_TRUE(file);
    const IccProfile profile = read_icc_profile(file.get());
    EXPECT_EQ(profile.failure.code, FailureCode::read_failed);
    EXPECT_EQ(profile.failure.error, EIO);
}

TEST(IccProfile, LargestThatFitsIsTakenOneMoreIsNot)
{
    const std::string largest = icc_profile_bytes(kMaxIccProfile);
    EXPECT_EQ(check_icc_profile(std::vector<JOCTET>(largest.begin(), largest.end())).code, FailureCode::none);

    const std::string beyond = icc_profile_bytes(kMaxIccProfile + 1);
    const FilePtr file = memory_stream(beyond);
    const IccProfile profile = read_icc_profile(file.get());
    EXPECT_EQ(profile.failure.code, FailureCode::icc_too_large);
    EXPECT_EQ(profile.file_size, kMaxIccProfile + 1) << "reads no more than one byte beyond the limit";
    EXPECT_TRUE(profile.data.empty());
}

TEST(IccProfile, SegmentCount)
{
    EXPECT_EQ(kMaxIccProfile, 255u * 65519u);
    const struct {
        uintmax_t size;
        unsigned segments;
    } cases[] = {{1, 1}, {65519, 1}, {65520, 2}, {131038, 2}, {131039, 3}, {kMaxIccProfile, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(icc_segment_count(c.size), c.segments) << c.size;
}

}  // namespace
