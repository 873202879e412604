// When rows are read on a second thread.
#include <gtest/gtest.h>

#include "driver/read_ahead.h"
#include "support/case_names.h"

namespace {

struct DecisionCase {
    const char* name;
    unsigned cores;
    const char* setting;  // JFIFENC_THREADS, nullptr when unset
    uint64_t samples;
    bool wanted;
};

class ReadAheadDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(ReadAheadDecision, Decides)
{
    const DecisionCase& c = GetParam();
    EXPECT_EQ(read_ahead_wanted(c.cores, c.setting, c.samples), c.wanted);
}

constexpr uint64_t LARGE = uint64_t{5640} * 3172 * 3;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAheadDecision,
    testing::Values(DecisionCase{"LargeImageTwoCores", 2, nullptr, LARGE, true},
                    DecisionCase{"OneCore", 1, nullptr, LARGE, false},
                    DecisionCase{"SettingOne", 8, "1", LARGE, false},
                    DecisionCase{"SettingTwo", 2, "2", LARGE, true},
                    DecisionCase{"SettingEmpty", 2, "", LARGE, true},
                    DecisionCase{"SettingOneOnOneCore", 1, "1", LARGE, false},
                    DecisionCase{"SmallImage", 2, nullptr, READ_AHEAD_MIN_SAMPLES - 1, false},
                    DecisionCase{"SmallestThreaded", 2, nullptr, READ_AHEAD_MIN_SAMPLES, true}),
    case_names::by_name);

TEST(AvailableCores, AtLeastOne)
{
    EXPECT_GE(available_cores(), 1u);
}

}  // namespace
