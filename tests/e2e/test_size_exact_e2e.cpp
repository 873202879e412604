// --size=N against every quality: each case compresses its image at all 100
// qualities with --quality=Q, then asks --size for a range of limits, with
// and without a --quality ceiling, and checks that the JPEG written is the
// one of the highest quality up to the ceiling whose JPEG fits, wherever the
// sizes dip: below quality 25, where 16-bit tables make quality 1 larger
// than qualities above it, and where a checkerboard's blocks all change at
// the same qualities. Nothing is written only when no quality fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/pnm_builder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace size_exact_e2e {

using case_names::PrintTo;

// Smooth parts and detail, as in a photograph.
std::string picture(int width, int height, int channels)
{
    TestImage image = patterned_image(width, height, channels, 255);
    const TestImage grain = noise_image(width, height, channels, 255, 11);
    for (size_t i = 0; i < image.samples.size(); ++i)
        if ((i / static_cast<size_t>(channels * width)) % 4 == 1)
            image.samples[i] = (image.samples[i] * 3 + grain.samples[i]) / 4;
    return to_pnm(image, channels == 3 ? '6' : '5');
}

// Three smooth ramps: so few coded bytes that the tables' width weighs.
std::string gradient(int width, int height)
{
    TestImage image{width, height, 3, 255, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            image.samples.push_back(static_cast<unsigned>(x * 255 / (width - 1)));
            image.samples.push_back(static_cast<unsigned>(y * 255 / (height - 1)));
            image.samples.push_back(static_cast<unsigned>((x + y) * 127 / (width + height - 2)));
        }
    return to_pnm(image, '6');
}

// Black and white squares of side pixels: every block alike.
std::string checkerboard(int width, int height, int side)
{
    TestImage image{width, height, 3, 255, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned value = ((x / side + y / side) % 2) ? 255 : 0;
            image.samples.insert(image.samples.end(), {value, value, value});
        }
    return to_pnm(image, '6');
}

enum class Dip {
    none_asked,
    lowest_not_first,  // the smallest JPEG is not quality 1's
    falls_above,       // some quality's JPEG is smaller than a lower one's
};

struct ExactCase {
    const char* name;
    std::string image;
    std::vector<std::string> options;
    Dip dip = Dip::none_asked;  // what the sizes must show for the case to mean anything
};

std::vector<ExactCase> cases()
{
    const std::string colour = picture(64, 48, 3);
    const std::string checker = checkerboard(548, 142, 4);
    return {
        {"Baseline", colour, {}},
        {"Optimize", colour, {"--optimize"}},
        {"Progressive", colour, {"--progressive"}},
        {"ProgressiveOptimize", colour, {"--progressive", "--optimize"}},
        {"Adaptive", colour, {"--adaptive"}},
        {"Arithmetic", colour, {"--arithmetic"}},
        {"Sample444", colour, {"--sample=1x1"}},
        {"Restart", colour, {"--restart=1"}},
        {"Graymap", picture(64, 48, 1), {}},
        {"GrayscaleFloat", colour, {"--grayscale", "--dct=float"}},
        {"WideTables", gradient(32, 24), {}, Dip::lowest_not_first},
        {"WideTablesProgressive", gradient(32, 24), {"--progressive"}, Dip::lowest_not_first},
        {"Checkerboard", checker, {}, Dip::falls_above},
        {"CheckerboardProgressive", checker, {"--progressive"}, Dip::falls_above},
        {"CheckerboardOptimize", checker, {"--optimize"}, Dip::falls_above},
        {"SmallCheckerboardArithmetic", checkerboard(96, 64, 4), {"--arithmetic"}, Dip::falls_above},
    };
}

std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

std::optional<int> quality_reported(const std::string& err)
{
    static const std::regex line("^jfifenc: --size=[0-9]+: quality ([0-9]+), [0-9]+ bytes, after [0-9]+ .*$");
    for (const std::string& text : lines_of(err)) {
        std::smatch match;
        if (std::regex_match(text, match, line))
            return std::stoi(match[1]);
    }
    return std::nullopt;
}

class SizeExact : public testing::TestWithParam<ExactCase> {};

TEST_P(SizeExact, HighestQualityUpToTheCeilingThatFits)
{
    const ExactCase& c = GetParam();
    const TempFile image(c.image, ".pnm");
    std::vector<std::string> jpeg(101);
    for (int q = 1; q <= 100; ++q) {
        const ProgramResult run = run_jfifenc(with(c.options, {"--quality=" + std::to_string(q), image.path()}));
        ASSERT_NE(run.exit_status, 1) << run.err;
        jpeg[static_cast<size_t>(q)] = run.out;
    }
    const auto size = [&](int q) { return static_cast<uint64_t>(jpeg[static_cast<size_t>(q)].size()); };
    int smallest = 1;
    bool falls = false;
    for (int q = 2; q <= 100; ++q) {
        smallest = size(q) < size(smallest) ? q : smallest;
        falls = falls || size(q) < size(q - 1);
    }
    if (c.dip == Dip::lowest_not_first) {
        ASSERT_NE(smallest, 1) << "quality 1 takes the fewest bytes: the case shows nothing";
    }
    if (c.dip == Dip::falls_above) {
        ASSERT_TRUE(falls) << "the sizes never fall: the case shows nothing";
    }

    // Every size and one byte less, and beyond both ends.
    std::set<uint64_t> limits = {1, size(100) + 1};
    for (int q = 1; q <= 100; ++q)
        limits.insert({size(q), size(q) - 1});
    struct Ask {
        uint64_t limit;
        int ceiling;  // 0: no --quality
    };
    std::vector<Ask> asks;
    // Under a sanitizer each run is many times slower: there every fourth
    // limit is asked, and the limits where the sizes fall, where the answer
    // is least like a plain search's.
    const bool sparse = jfifenc_sanitized();
    std::set<uint64_t> at_falls;
    for (int q = 2; q <= 100; ++q)
        if (size(q) < size(q - 1))
            at_falls.insert({size(q), size(q) - 1, size(q - 1), size(q - 1) - 1});
    size_t index = 0;
    for (uint64_t limit : limits)
        if (!sparse || index++ % 4 == 0 || at_falls.count(limit))
            asks.push_back({limit, 0});
    // A ceiling below and above the dips, with limits around its own size.
    for (int ceiling : {24, 60, 85})
        for (int q : {ceiling - 3, ceiling, ceiling + 2})
            for (uint64_t limit : {size(q) - 1, size(q), size(q) + 1})
                asks.push_back({limit, ceiling});

    for (const Ask& ask : asks) {
        const int top = ask.ceiling ? ask.ceiling : 100;
        int expected = 0;
        for (int q = 1; q <= top; ++q)
            expected = size(q) <= ask.limit ? q : expected;
        SCOPED_TRACE("--size=" + std::to_string(ask.limit) +
                     (ask.ceiling ? " --quality=" + std::to_string(ask.ceiling) : std::string()) +
                     ": expected quality " + std::to_string(expected));
        std::vector<std::string> args = c.options;
        if (ask.ceiling)
            args.push_back("--quality=" + std::to_string(ask.ceiling));
        const ProgramResult run = run_jfifenc(with(args, {"--size=" + std::to_string(ask.limit), "-v", image.path()}));
        if (expected == 0) {
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.out, "");
            static const std::regex refusal("jfifenc: cannot fit (.*) in ([0-9]+) bytes: quality ([0-9]+) takes ([0-9]+)");
            std::smatch match;
            const std::vector<std::string> lines = lines_of(run.err);
            ASSERT_FALSE(lines.empty());
            ASSERT_TRUE(std::regex_match(lines.back(), match, refusal)) << run.err;
            EXPECT_EQ(match[1], image.path());
            EXPECT_EQ(std::stoull(match[2]), ask.limit);
            const int named = std::stoi(match[3]);
            ASSERT_GE(named, 1);
            EXPECT_LE(named, top);
            EXPECT_EQ(std::stoull(match[4]), size(named)) << "not the size of the quality named";
            continue;
        }
        ASSERT_NE(run.exit_status, 1) << run.err;
        EXPECT_EQ(quality_reported(run.err), expected) << run.err;
        EXPECT_TRUE(run.out == jpeg[static_cast<size_t>(expected)]) << "not the JPEG of --quality=" << expected;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, SizeExact, testing::ValuesIn(cases()), case_names::by_name);

// A ceiling is read as --quality reads it: 0 as 1, above 100 as 100.
TEST(SizeCeiling, OutOfRangeQualityAsQualityTakesIt)
{
    const TempFile image(picture(64, 48, 3), ".ppm");
    const struct {
        const char* given;
        const char* taken;
    } ceilings[] = {{"0", "1"}, {"150", "100"}};
    for (const auto& c : ceilings) {
        SCOPED_TRACE(c.given);
        const ProgramResult plain = run_jfifenc({std::string("--quality=") + c.taken, image.path()});
        ASSERT_NE(plain.exit_status, 1) << plain.err;
        const ProgramResult sized =
            run_jfifenc({std::string("--quality=") + c.given, "--size=1M", "-v", image.path()});
        ASSERT_NE(sized.exit_status, 1) << sized.err;
        EXPECT_EQ(quality_reported(sized.err), std::stoi(c.taken)) << sized.err;
        EXPECT_TRUE(sized.out == plain.out);
    }
}

}  // namespace size_exact_e2e
