// The pieces of --adaptive apart from any compressor: the DCT against the
// textbook formula, and the per-block quantization's rounding, dead zones
// and rate-distortion choices.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compressor/accurate_dct.h"
#include "compressor/adaptive_quantizer.h"
#include "support/case_names.h"

namespace {

using case_names::PrintTo;

// The orthonormal 2-D DCT-II straight from its definition, in double.
double textbook_dct(const float samples[DCTSIZE2], int u, int v)
{
    double sum = 0;
    for (int y = 0; y < DCTSIZE; ++y)
        for (int x = 0; x < DCTSIZE; ++x)
            sum += samples[y * DCTSIZE + x] * std::cos((2 * y + 1) * u * std::numbers::pi / 16) *
                   std::cos((2 * x + 1) * v * std::numbers::pi / 16);
    const double cu = u == 0 ? 1 / std::numbers::sqrt2 : 1.0;
    const double cv = v == 0 ? 1 / std::numbers::sqrt2 : 1.0;
    return sum * cu * cv / 4;
}

TEST(AccurateDct, MatchesTheDefinitionOnRandomBlocks)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-128, 127);
    for (int trial = 0; trial < 200; ++trial) {
        float samples[DCTSIZE2], coefficients[DCTSIZE2];
        for (float& s : samples)
            s = static_cast<float>(sample(random));
        accurate_forward_dct(samples, coefficients);
        for (int k = 0; k < DCTSIZE2; ++k)
            ASSERT_NEAR(coefficients[k], textbook_dct(samples, k / DCTSIZE, k % DCTSIZE), 2e-3)
                << "trial " << trial << ", coefficient " << k;
    }
}

TEST(AccurateDct, FlatBlockHasExactDcAndNoAc)
{
    for (int level : {-128, -51, 0, 1, 77, 127}) {
        float samples[DCTSIZE2], coefficients[DCTSIZE2];
        for (float& s : samples)
            s = static_cast<float>(level);
        accurate_forward_dct(samples, coefficients);
        EXPECT_EQ(coefficients[0], 8.0f * static_cast<float>(level)) << level;
        for (int k = 1; k < DCTSIZE2; ++k)
            EXPECT_NEAR(coefficients[k], 0.0f, 1e-3) << level << ", coefficient " << k;
    }
}

// A quantizer of steps all equal to step, dead zones at 0.5 (plain
// rounding) unless given, and every code costing bits bits: a value after
// 16 zeros or more pays for a code of 16 zeros too.
BlockQuantizer uniform_quantizer(float step, float dead_zone = 0.5f, float bits = 4.0f)
{
    BlockQuantizer q{};
    for (int k = 0; k < DCTSIZE2; ++k) {
        q.reciprocal[k] = 1.0f / step;
        q.dead_zone[k] = dead_zone;
    }
    for (int run = 0; run < DCTSIZE2; ++run)
        for (float& cost : q.run_bits[run])
            cost = bits * static_cast<float>(1 + run / 16);
    q.end_of_block_bits = bits;
    return q;
}

struct RoundingCase {
    const char* name;
    float coefficient;  // at position k, in steps of 4
    int k;
    float dead_zone;
    int expected;
};

class BlockRounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(BlockRounding, RoundsAsLibjpegOutsideTheDeadZoneWhenBitsAreFree)
{
    const RoundingCase& c = GetParam();
    float coefficients[DCTSIZE2] = {};
    coefficients[c.k] = c.coefficient * 4.0f;
    // With lambda 0 the rate counts for nothing: rounding, and the dead zone.
    JCOEF output[DCTSIZE2];
    trellis_quantize_block(coefficients, uniform_quantizer(4.0f, c.dead_zone), 0.0f, output);
    EXPECT_EQ(output[c.k], c.expected);
    for (int k = 0; k < DCTSIZE2; ++k) {
        if (k != c.k) {
            EXPECT_EQ(output[k], 0) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockRounding,
    testing::Values(RoundingCase{"HalfUpAwayFromZero", 1.5f, 5, 0.5f, 2},
                    RoundingCase{"HalfDownAwayFromZero", -2.5f, 9, 0.5f, -3},
                    RoundingCase{"JustBelowHalf", 0.49f, 1, 0.5f, 0},
                    RoundingCase{"ExactlyHalf", 0.5f, 1, 0.5f, 1},
                    RoundingCase{"DcHalf", -0.5f, 0, 0.5f, -1},
                    RoundingCase{"DcIgnoresDeadZone", 0.6f, 0, 0.9f, 1},
                    RoundingCase{"InsideDeadZone", -0.8f, 63, 0.9f, 0},
                    RoundingCase{"OnDeadZoneEdge", 0.75f, 20, 0.75f, 1},
                    RoundingCase{"LargeValue", 511.4f, 1, 0.6f, 511}),
    case_names::by_name);

TEST(TrellisQuantizer, ExpensiveBitsLeaveOnlyTheDc)
{
    float coefficients[DCTSIZE2];
    for (int k = 0; k < DCTSIZE2; ++k)
        coefficients[k] = (k % 3 == 0 ? 1.3f : -0.9f) * 10.0f;
    JCOEF output[DCTSIZE2];
    trellis_quantize_block(coefficients, uniform_quantizer(10.0f), 100.0f, output);
    EXPECT_EQ(output[0], 1);
    for (int k = 1; k < DCTSIZE2; ++k)
        EXPECT_EQ(output[k], 0) << k;
}

TEST(TrellisQuantizer, NeverGrowsAValueOrFlipsItsSign)
{
    std::mt19937 random(11);
    std::normal_distribution<float> spread(0.0f, 30.0f);
    for (int trial = 0; trial < 200; ++trial) {
        float coefficients[DCTSIZE2];
        for (float& c : coefficients)
            c = spread(random);
        JCOEF nearest[DCTSIZE2], chosen[DCTSIZE2];
        const BlockQuantizer q = uniform_quantizer(6.0f);
        for (int k = 0; k < DCTSIZE2; ++k)
            nearest[k] = static_cast<JCOEF>(std::lround(coefficients[k] / 6.0f));  // halves away from zero
        trellis_quantize_block(coefficients, q, 0.5f, chosen);
        EXPECT_EQ(chosen[0], nearest[0]);
        for (int k = 1; k < DCTSIZE2; ++k) {
            ASSERT_LE(std::abs(chosen[k]), std::abs(nearest[k])) << "trial " << trial << ", " << k;
            ASSERT_GE(chosen[k] * nearest[k], 0) << "trial " << trial << ", " << k;
            // At most one step nearer zero, or zero.
            if (chosen[k] != 0) {
                ASSERT_GE(std::abs(chosen[k]), std::abs(nearest[k]) - 1) << "trial " << trial << ", " << k;
            }
        }
    }
}

// The lone coefficient at the end of the zigzag costs its code and a run of
// 61 zeros, more than the error of leaving it out; the large one early in
// the block is cheaper to keep than its error.
TEST(TrellisQuantizer, WeighsErrorAgainstBits)
{
    float coefficients[DCTSIZE2] = {};
    coefficients[1] = 3.0f * 8.0f;   // three steps: keeping it saves 9 of error
    coefficients[63] = 0.6f * 8.0f;  // 0.6 step: zero costs 0.36 - 0.16 = 0.2 more error
    JCOEF output[DCTSIZE2];
    trellis_quantize_block(coefficients, uniform_quantizer(8.0f), 0.1f, output);
    EXPECT_EQ(output[1], 3);
    EXPECT_EQ(output[63], 0);
}

}  // namespace
