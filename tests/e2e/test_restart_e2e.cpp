// --restart through the built program: the DRI segment it leads to, and a
// stream that still decodes with its restart markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/run_program.h"

namespace {

using case_names::PrintTo;

// 41 columns: not a multiple of 8 or 16, so a rounding slip in MCUs per row shows.
constexpr int kWidth = 41, kHeight = 35;

std::string image(bool colour)
{
    std::string pnm = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(kWidth) + " " +
                      std::to_string(kHeight) + "\n255\n";
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int s = 0; s < (colour ? 3 : 1); ++s)
                pnm += static_cast<char>((x * 6 + y * 7 + s * 50) & 0xFF);
    return pnm;
}

// MCUs in one row of a one-scan (baseline) stream, from its frame header: an
// interleaved MCU spans 8 pixels per unit of the largest horizontal factor, a
// lone component's MCU is a single 8x8 block.
int mcus_per_row(const FrameHeader& frame)
{
    if (frame.components.size() == 1)
        return (frame.width + 7) / 8;
    int widest = 1;
    for (const FrameComponent& c : frame.components)
        widest = std::max(widest, c.h);
    return (frame.width + 8 * widest - 1) / (8 * widest);
}

constexpr int kNoDri = -1;

struct RestartCase {
    const char* name;
    bool colour;
    std::vector<std::string> args;
    int rows;    // > 0: expect a DRI of that many MCU rows (capped at 65535)
    int blocks;  // otherwise the DRI value itself, kNoDri for none
};

const RestartCase restart_cases[] = {
    {"NotGiven", true, {}, 0, kNoDri},
    {"ZeroRows", true, {"--restart=0"}, 0, kNoDri},
    {"ZeroBlocks", true, {"--restart=0b"}, 0, kNoDri},
    {"OneRowColour", true, {"--restart=1"}, 1, 0},
    {"TwoRowsGrey", false, {"--restart=2"}, 2, 0},
    {"OneRowFullSizeChroma", true, {"--restart=1", "--sample=1x1"}, 1, 0},
    {"OneRowWideMcu", true, {"--restart=1", "--sample=4x1"}, 1, 0},
    {"ThreeRowsGreyscaleFromColour", true, {"--restart=3", "--grayscale"}, 3, 0},
    {"RowsCappedByLibjpeg", true, {"--restart=65535"}, 65535, 0},
    {"Blocks", true, {"--restart=5b"}, 0, 5},
    {"BlocksCapitalB", false, {"--restart=7B"}, 0, 7},
    {"BlocksLargest", true, {"--restart=65535b"}, 0, 65535},
};

class RestartInterval : public testing::TestWithParam<RestartCase> {};

TEST_P(RestartInterval, GivesTheMatchingDri)
{
    const RestartCase& c = GetParam();
    const ProgramResult r = run_jfifenc(c.args, image(c.colour));

    ASSERT_EQ(r.exit_status, 0) << r.err;
    int expected = c.blocks;
    if (c.rows > 0)
        expected = std::min(65535, mcus_per_row(frame_header(r.out)) * c.rows);
    EXPECT_EQ(restart_interval(r.out), expected);
    const DecodedImage decoded = decode_jpeg(r.out);
    EXPECT_EQ(decoded.width, kWidth);
    EXPECT_EQ(decoded.height, kHeight);
}

INSTANTIATE_TEST_SUITE_P(Restart, RestartInterval, testing::ValuesIn(restart_cases),
                         [](const testing::TestParamInfo<RestartCase>& info) {
                             return info.param.name;
                         });

// Restart markers sit between the MCUs, so the image must come out the same.
TEST(RestartInterval, LeavesThePixelsAlone)
{
    const std::string input = image(true);
    const ProgramResult plain = run_jfifenc({}, input);
    const ProgramResult restarted = run_jfifenc({"--restart=1b"}, input);

    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    ASSERT_EQ(restarted.exit_status, 0) << restarted.err;
    EXPECT_GT(restarted.out.size(), plain.out.size());
    EXPECT_EQ(decode_jpeg(restarted.out).samples, decode_jpeg(plain.out).samples);
}

}  // namespace
