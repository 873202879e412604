/*
 * Checks the tables build_rescale_table makes for scaling samples of 0 to maxval onto 0 to 255,
 * first each entry against a floating-point formula, then a few fixed values.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "driver/pixel_path.h"
#include "support/test_compressor.h"

namespace {

// A compressor only for its memory pool.
using PoolOwner = TestCompressor;

TEST(RescaleTable, RoundsToNearestForEveryEntry)
{
    PoolOwner pool;
    // An even maxval can produce ties: with maxval 2, sample 1 gives 127.5 and must become 128.
    for (unsigned maxval : {1u, 2u, 3u, 7u, 100u, 254u, 255u, 256u, 1000u, 1023u, 4095u, 65535u}) {
        const JSAMPLE* table = build_rescale_table(maxval, &pool.info);
        for (unsigned v = 0; v <= maxval; ++v) {
            const long expected = std::lround(v * 255.0 / maxval);  // ties round up
            ASSERT_EQ(table[v], expected) << "maxval " << maxval << " sample " << v;
        }
    }
}

TEST(RescaleTable, KnownPoints)
{
    PoolOwner pool;
    const JSAMPLE* one = build_rescale_table(1, &pool.info);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[1], 255);
    const JSAMPLE* three = build_rescale_table(3, &pool.info);
    EXPECT_EQ(three[1], 85);
    EXPECT_EQ(three[2], 170);
    const JSAMPLE* wide = build_rescale_table(65535, &pool.info);
    // 65535 is 255 * 257, so the result is v / 257 rounded: 128 gives 0.498 and 129 gives 0.502,
    // either side of the first step.
    EXPECT_EQ(wide[128], 0);
    EXPECT_EQ(wide[129], 1);
    EXPECT_EQ(wide[32768], 128);
    EXPECT_EQ(wide[65535], 255);
}

}  // namespace
