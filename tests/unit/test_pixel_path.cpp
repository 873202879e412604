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
    EXPECT_EQ(wide[128], 0);
    EXPECT_EQ(wide[129], 1);
    EXPECT_EQ(wide[32768], 128);
    EXPECT_EQ(wide[65535], 255);
}

// Odd width and distinct samples, so a swapped channel or a shifted pixel shows.
TEST(TranslateRow, PicksChannelsInOrder)
{
    std::vector<JSAMPLE> table(1024);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<JSAMPLE>((i * 7 + 3) & 0xFF);
    const std::vector<ToolkitPixel> row = {{1, 2, 3}, {400, 500, 600}, {7, 8, 1023}};

    std::vector<JSAMPLE> grey(3, 0xEE);
    translate_row(row.data(), grey.data(), 3, 1, table.data());
    EXPECT_EQ(grey, (std::vector<JSAMPLE>{table[3], table[600], table[1023]}));

    std::vector<JSAMPLE> colour(9, 0xEE);
    translate_row(row.data(), colour.data(), 3, 3, table.data());
    EXPECT_EQ(colour, (std::vector<JSAMPLE>{table[1], table[2], table[3], table[400], table[500],
                                            table[600], table[7], table[8], table[1023]}));
}

TEST(TranslateRow, RefusesOtherComponentCounts)
{
    const JSAMPLE table[2] = {0, 255};
    const ToolkitPixel row[1] = {{0, 0, 1}};
    JSAMPLE out[4];
    EXPECT_EXIT(translate_row(row, out, 1, 2, table), testing::ExitedWithCode(1),
                "INTERNAL ERROR: invalid number of input components in translate_row\\(\\)");
}

}  // namespace
