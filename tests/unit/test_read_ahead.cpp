// How many threads an image may use, and when rows are read on a second thread.
#include <gtest/gtest.h>

#include "pipeline/read_ahead.h"
#include "pipeline/threads.h"
#include "support/case_names.h"

namespace {

// The threads and samples go straight into read_ahead_wanted, and wanted is the answer it must
// give.
struct DecisionCase {
    const char* name;
    unsigned threads;
    uint64_t samples;
    bool wanted;
};

class ReadAheadDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(ReadAheadDecision, Decides)
{
    const DecisionCase& c = GetParam();
    EXPECT_EQ(read_ahead_wanted(c.threads, c.samples), c.wanted);
}

// The braces on the first factor make the whole product 64-bit: 5640 * 3172 * 3 is 53,670,240
// samples.
constexpr uint64_t LARGE = uint64_t{5640} * 3172 * 3;

// The two cases at READ_AHEAD_MIN_SAMPLES pin the limit as inclusive: with two threads, one sample
// fewer gives false and the exact count gives true. One thread gives false even for LARGE, so size
// alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAheadDecision,
    testing::Values(DecisionCase{"LargeImageTwoThreads", 2, LARGE, true},
                    DecisionCase{"OneThread", 1, LARGE, false},
                    DecisionCase{"SmallImage", 2, READ_AHEAD_MIN_SAMPLES - 1, false},
                    DecisionCase{"SmallestThreaded", 2, READ_AHEAD_MIN_SAMPLES, true}),
    case_names::by_name);

struct ThreadCountCase {
    const char* name;
    int asked;            // --jobs, 0 when not given
    unsigned cores;
    const char* setting;  // JFIFENC_THREADS, nullptr when unset
    unsigned threads;
};

class ImageThreadCount : public testing::TestWithParam<ThreadCountCase> {};

TEST_P(ImageThreadCount, Decides)
{
    const ThreadCountCase& c = GetParam();
    EXPECT_EQ(image_threads(c.asked, c.cores, c.setting), c.threads);
}

// A job count wins over the cores, even above them (6 asked on 2 cores gives 6), and 0 falls back
// to the cores. Both sources are capped at MAX_THREADS, and 0 cores still gives 1. The setting "1"
// forces one thread even over 4 jobs, while "2" and an empty setting change nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageThreadCount,
    testing::Values(ThreadCountCase{"EveryCore", 0, 8, nullptr, 8},
                    ThreadCountCase{"OneCore", 0, 1, nullptr, 1},
                    ThreadCountCase{"JobsAsked", 3, 8, nullptr, 3},
                    ThreadCountCase{"JobsAboveCores", 6, 2, nullptr, 6},
                    ThreadCountCase{"JobsCapped", 1000, 2, nullptr, MAX_THREADS},
                    ThreadCountCase{"CoresCapped", 0, 256, nullptr, MAX_THREADS},
                    ThreadCountCase{"SettingOne", 0, 8, "1", 1},
                    ThreadCountCase{"SettingOneOverJobs", 4, 8, "1", 1},
                    ThreadCountCase{"SettingTwoIgnored", 0, 4, "2", 4},
                    ThreadCountCase{"SettingEmptyIgnored", 0, 2, "", 2},
                    ThreadCountCase{"NoCoresSeen", 0, 0, nullptr, 1}),
    case_names::by_name);

TEST(AvailableCores, AtLeastOne)
{
    // The real count depends on the machine, so only its lower bound can be checked.
    EXPECT_GE(available_cores(), 1u);
}

}  // namespace
