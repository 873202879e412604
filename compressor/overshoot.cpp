#include "compressor/overshoot.h"

#include <algorithm>
#include <cmath>

#include "compressor/accurate_dct.h"

namespace {

constexpr float kHigh = 127.0f, kLow = -128.0f;

// The most a sample may go beyond the end: further, the block's DC grows
// for little gain, and a decoder that keeps samples in 10 bits in its
// inverse DCT could wrap.
constexpr float kMostOvershoot = 32.0f;

// Rounds of transform, quantization and back: the values settle after two
// or three (the samples away from the ends hold the block in place).
constexpr int kRounds = 3;

// Basis[u][x]: the orthonormal DCT's basis, a(u) cos((2x + 1) u pi / 16).
constexpr float kBasis[DCTSIZE][DCTSIZE] = {
    {0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f},
    {0.490392640f, 0.415734806f, 0.277785117f, 0.097545161f, -0.097545161f, -0.277785117f, -0.415734806f, -0.490392640f},
    {0.461939766f, 0.191341716f, -0.191341716f, -0.461939766f, -0.461939766f, -0.191341716f, 0.191341716f, 0.461939766f},
    {0.415734806f, -0.097545161f, -0.490392640f, -0.277785117f, 0.277785117f, 0.490392640f, 0.097545161f, -0.415734806f},
    {0.353553391f, -0.353553391f, -0.353553391f, 0.353553391f, 0.353553391f, -0.353553391f, -0.353553391f, 0.353553391f},
    {0.277785117f, -0.490392640f, 0.097545161f, 0.415734806f, -0.415734806f, -0.097545161f, 0.490392640f, -0.277785117f},
    {0.191341716f, -0.461939766f, 0.461939766f, -0.191341716f, -0.191341716f, 0.461939766f, -0.461939766f, 0.191341716f},
    {0.097545161f, -0.277785117f, 0.415734806f, -0.490392640f, 0.490392640f, -0.415734806f, 0.277785117f, -0.097545161f},
};

}  // namespace

void inverse_dct(const float coefficients[DCTSIZE2], float samples[DCTSIZE2])
{
    float across[DCTSIZE2];  // [u][x]: each row of coefficients brought back along x
    for (int u = 0; u < DCTSIZE; ++u)
        for (int x = 0; x < DCTSIZE; ++x) {
            float sum = 0;
            for (int v = 0; v < DCTSIZE; ++v)
                sum += kBasis[v][x] * coefficients[u * DCTSIZE + v];
            across[u * DCTSIZE + x] = sum;
        }
    for (int y = 0; y < DCTSIZE; ++y)
        for (int x = 0; x < DCTSIZE; ++x) {
            float sum = 0;
            for (int u = 0; u < DCTSIZE; ++u)
                sum += kBasis[u][y] * across[u * DCTSIZE + x];
            samples[y * DCTSIZE + x] = sum;
        }
}

bool spread_overshoot(float samples[DCTSIZE2], const float reciprocal[DCTSIZE2], float dead_zone)
{
    signed char end[DCTSIZE2];  // +1 at the top of the range, -1 at the bottom, 0 inside
    int high = 0, low = 0;
    for (int k = 0; k < DCTSIZE2; ++k) {
        end[k] = samples[k] >= kHigh ? 1 : samples[k] <= kLow ? -1 : 0;
        high += end[k] > 0;
        low += end[k] < 0;
    }
    if ((high == 0 && low == 0) || high == DCTSIZE2 || low == DCTSIZE2)
        return false;  // nothing at an end, or a flat block, which costs nothing already
    const float limit = std::min(kMostOvershoot, 2.0f / reciprocal[0]);
    float coefficients[DCTSIZE2], back[DCTSIZE2];
    for (int round = 0; round < kRounds; ++round) {
        accurate_forward_dct(samples, coefficients);
        for (int k = 0; k < DCTSIZE2; ++k) {
            const float steps = coefficients[k] * reciprocal[k];
            const float kept = k > 0 && std::fabs(steps) < dead_zone ? 0.0f : std::round(steps);
            coefficients[k] = kept / reciprocal[k];
        }
        inverse_dct(coefficients, back);
        for (int k = 0; k < DCTSIZE2; ++k)
            if (end[k] > 0)
                samples[k] = std::clamp(back[k], kHigh, kHigh + limit);
            else if (end[k] < 0)
                samples[k] = std::clamp(back[k], kLow - limit, kLow);
    }
    return true;
}
