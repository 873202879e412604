// Overshoot at the ends of the sample range (spread_overshoot): only samples
// at an end move, only beyond it and not too far, so that what a decoder
// shows after clamping stays; and the blocks it changes ring less once
// quantized, for no more coefficients.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compressor/accurate_dct.h"
#include "compressor/overshoot.h"
#include "support/case_names.h"

namespace {

using case_names::PrintTo;

using Block = std::vector<float>;  // 64 level-shifted samples, row by row

// The inverse of the orthonormal 2-D DCT, from its definition.
Block textbook_inverse_dct(const double coefficients[DCTSIZE2])
{
    Block out(DCTSIZE2);
    for (int y = 0; y < DCTSIZE; ++y)
        for (int x = 0; x < DCTSIZE; ++x) {
            double sum = 0;
            for (int u = 0; u < DCTSIZE; ++u)
                for (int v = 0; v < DCTSIZE; ++v)
                    sum += (u ? 1.0 : 1 / std::numbers::sqrt2) * (v ? 1.0 : 1 / std::numbers::sqrt2) *
                           coefficients[u * DCTSIZE + v] * std::cos((2 * y + 1) * u * std::numbers::pi / 16) *
                           std::cos((2 * x + 1) * v * std::numbers::pi / 16);
            out[static_cast<size_t>(y * DCTSIZE + x)] = static_cast<float>(sum / 4);
        }
    return out;
}

// The block as a decoder shows it after every coefficient is rounded to a
// multiple of step (libjpeg's rounding), clamped to the range; and how many
// AC coefficients it kept.
struct Coded {
    Block shown;
    int nonzero_ac = 0;
};

constexpr float kDeadZone = 0.6f;

Coded code(const Block& samples, float step)
{
    float coefficients[DCTSIZE2];
    accurate_forward_dct(samples.data(), coefficients);
    double dequantized[DCTSIZE2];
    Coded coded;
    for (int k = 0; k < DCTSIZE2; ++k) {
        const double steps = coefficients[k] / step;
        const double q = k > 0 && std::fabs(steps) < kDeadZone ? 0.0 : std::round(steps);
        dequantized[k] = q * step;
        coded.nonzero_ac += k > 0 && q != 0;
    }
    coded.shown = textbook_inverse_dct(dequantized);
    for (float& s : coded.shown)
        s = std::clamp(std::round(s), -128.0f, 127.0f);
    return coded;
}

// Reciprocals of a table of one step everywhere.
std::vector<float> steps(float step)
{
    return std::vector<float>(DCTSIZE2, 1.0f / step);
}

// The compressor's inverse transform undoes its forward one.
TEST(Overshoot, InverseDctUndoesTheForward)
{
    float samples[DCTSIZE2], coefficients[DCTSIZE2], back[DCTSIZE2];
    for (int k = 0; k < DCTSIZE2; ++k)
        samples[k] = static_cast<float>((k * 37) % 255) - 128.0f;
    accurate_forward_dct(samples, coefficients);
    inverse_dct(coefficients, back);
    for (int k = 0; k < DCTSIZE2; ++k)
        EXPECT_NEAR(back[k], samples[k], 0.01f) << k;
}

double squared_error(const Block& a, const Block& b)
{
    double e = 0;
    for (size_t k = 0; k < a.size(); ++k)
        e += (a[k] - b[k]) * (a[k] - b[k]);
    return e;
}

Block drawn(const std::function<float(int x, int y)>& sample)
{
    Block b(DCTSIZE2);
    for (int y = 0; y < DCTSIZE; ++y)
        for (int x = 0; x < DCTSIZE; ++x)
            b[static_cast<size_t>(y * DCTSIZE + x)] = sample(x, y);
    return b;
}

struct EdgeCase {
    const char* name;
    Block block;
};

const EdgeCase edge_cases[] = {
    {"DarkStepToWhite", drawn([](int x, int) { return x < 3 ? -100.0f : 127.0f; })},
    {"WhiteStepToBlack", drawn([](int x, int) { return x < 5 ? 127.0f : -128.0f; })},
    {"DiagonalToWhite", drawn([](int x, int y) { return x + y < 7 ? 10.0f : 127.0f; })},
    {"RampIntoWhite", drawn([](int x, int) { return std::min(127.0f, -60.0f + 45.0f * x); })},
    {"GreyStrokeOnBlack", drawn([](int x, int) { return x == 3 || x == 4 ? 0.0f : -128.0f; })},
    {"RedOnWhiteChroma", drawn([](int x, int y) { return y >= 2 && y < 6 && x >= 1 ? 127.0f : -0.5f; })},
};

class Overshoot : public testing::TestWithParam<EdgeCase> {};

TEST_P(Overshoot, MovesOnlyTheEndsBeyondTheRange)
{
    const Block original = GetParam().block;
    for (const float step : {1.0f, 8.0f, 16.0f, 40.0f}) {
        SCOPED_TRACE(step);
        Block spread = original;
        EXPECT_TRUE(spread_overshoot(spread.data(), steps(step).data(), kDeadZone));
        for (size_t k = 0; k < spread.size(); ++k) {
            if (original[k] >= 127.0f) {
                EXPECT_GE(spread[k], 127.0f);
                EXPECT_LE(spread[k], 127.0f + std::min(32.0f, 2 * step));
            } else if (original[k] <= -128.0f) {
                EXPECT_LE(spread[k], -128.0f);
                EXPECT_GE(spread[k], -128.0f - std::min(32.0f, 2 * step));
            } else {
                EXPECT_EQ(spread[k], original[k]) << k;
            }
        }
        // Coded finely, the decoder shows the original after its clamp.
        const Coded fine = code(spread, 1.0f);
        EXPECT_LE(squared_error(fine.shown, original), DCTSIZE2 * 0.5) << "fine";
    }
}

// Coarsely coded, the spread block keeps no more coefficients and shows no
// more error after the clamp than the block as it was.
TEST_P(Overshoot, CostsNoMoreAndRingsNoMore)
{
    const Block original = GetParam().block;
    for (const float step : {4.0f, 8.0f, 16.0f, 30.0f}) {
        SCOPED_TRACE(step);
        Block spread = original;
        spread_overshoot(spread.data(), steps(step).data(), kDeadZone);
        const Coded before = code(original, step), after = code(spread, step);
        EXPECT_LE(after.nonzero_ac, before.nonzero_ac);
        EXPECT_LE(squared_error(after.shown, original), squared_error(before.shown, original));
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, Overshoot, testing::ValuesIn(edge_cases), case_names::by_name);

TEST(Overshoot, LeavesBlocksWithoutAnEndOrOnlyEnds)
{
    for (const Block& block : {drawn([](int x, int y) { return -100.0f + 20 * x + y; }), Block(DCTSIZE2, 127.0f),
                               Block(DCTSIZE2, -128.0f)}) {
        Block spread = block;
        EXPECT_FALSE(spread_overshoot(spread.data(), steps(16.0f).data(), kDeadZone));
        EXPECT_TRUE(spread == block);
    }
}

}  // namespace
