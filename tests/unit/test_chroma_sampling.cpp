// The chroma sampling --adaptive chooses from an image's pixels, on small
// images of each kind drawn here: whole chroma only where colour changes
// sharply between flat areas.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compressor/chroma_sampling.h"
#include "support/case_names.h"

namespace {

using case_names::PrintTo;

struct Canvas {
    size_t width, height;
    std::vector<unsigned char> rgb;

    Canvas(size_t w, size_t h, unsigned char r, unsigned char g, unsigned char b) : width(w), height(h)
    {
        for (size_t i = 0; i < w * h; ++i)
            rgb.insert(rgb.end(), {r, g, b});
    }
    void put(size_t x, size_t y, unsigned char r, unsigned char g, unsigned char b)
    {
        unsigned char* p = &rgb[(y * width + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
};

// Rows of made-up letters, strokes of one pixel, in the colour given.
void letters(Canvas& c, size_t top, unsigned char r, unsigned char g, unsigned char b)
{
    for (size_t y = top; y < std::min(c.height, top + 60); y += 10)
        for (size_t x = 4; x + 4 < c.width; x += 6)
            for (size_t k = 0; k < 6; ++k) {
                c.put(x, y + k, r, g, b);  // a stem
                if ((x + k) % 3 == 0)
                    c.put(x + 1 + k % 3, y + k, r, g, b);
            }
}

// Smooth shading in every channel, with grain: no two neighbours alike.
Canvas photograph(size_t w, size_t h, bool saturated_edge)
{
    Canvas c(w, h, 0, 0, 0);
    std::mt19937 random(3);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const double grain = static_cast<double>(random() % 9) - 4;
            double r = 90 + 60 * std::sin(x * 0.05) + grain, g = 110 + 40 * std::cos(y * 0.07) + grain,
                   b = 80 + 0.3 * static_cast<double>(x) + grain;
            if (saturated_edge && x > w / 2) {  // a red flower's edge against green leaves
                r = 220 + grain;
                g = 30 + grain;
                b = 40 + grain;
            }
            c.put(x, y, static_cast<unsigned char>(std::clamp(r, 0.0, 255.0)),
                  static_cast<unsigned char>(std::clamp(g, 0.0, 255.0)),
                  static_cast<unsigned char>(std::clamp(b, 0.0, 255.0)));
        }
    return c;
}

struct ImageCase {
    const char* name;
    std::function<Canvas()> draw;
    ChromaSampling expected;
};

class ChromaChoice : public testing::TestWithParam<ImageCase> {};

TEST_P(ChromaChoice, WholeOnlyForSharpColourOnFlatAreas)
{
    const Canvas c = GetParam().draw();
    const SamplingChoice choice = choose_chroma_sampling(c.rgb.data(), c.width, c.height);
    EXPECT_EQ(choice.sampling, GetParam().expected) << "share of hard colour edges " << choice.hard_edge_share;
    EXPECT_STREQ(choice.reason, GetParam().expected == ChromaSampling::Whole ? "graphic" : "photographic");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ChromaChoice,
    testing::Values(
        ImageCase{"PhotographSmoothColour", [] { return photograph(96, 80, false); }, ChromaSampling::Halved},
        ImageCase{"PhotographWithASaturatedEdge", [] { return photograph(96, 80, true); }, ChromaSampling::Halved},
        ImageCase{"RedTextOnWhite",
                  [] {
                      Canvas c(96, 80, 255, 255, 255);
                      letters(c, 4, 200, 0, 0);
                      return c;
                  },
                  ChromaSampling::Whole},
        ImageCase{"BlackTextOnWhite",  // no colour at all: halving loses nothing
                  [] {
                      Canvas c(96, 80, 255, 255, 255);
                      letters(c, 4, 0, 0, 0);
                      return c;
                  },
                  ChromaSampling::Halved},
        ImageCase{"BlueAndOrangeAreas",  // flat areas meeting on an odd column, as a chart's bars do
                  [] {
                      Canvas c(96, 80, 250, 140, 20);
                      for (size_t y = 0; y < 80; ++y)
                          for (size_t x = 0; x < 47; ++x)
                              c.put(x, y, 20, 60, 220);
                      for (size_t y = 0; y < 80; y += 16)
                          for (size_t x = 0; x < 96; ++x)
                              c.put(x, y + 7, 20, 60, 220);
                      return c;
                  },
                  ChromaSampling::Whole},
        ImageCase{"SmoothGradient",
                  [] {
                      Canvas c(96, 80, 0, 0, 0);
                      for (size_t y = 0; y < 80; ++y)
                          for (size_t x = 0; x < 96; ++x)
                              c.put(x, y, static_cast<unsigned char>(250 - x), static_cast<unsigned char>(140 - y),
                                    static_cast<unsigned char>(40 + x + y / 2));
                      return c;
                  },
                  ChromaSampling::Halved},
        ImageCase{"FlatColourAlone", [] { return Canvas(64, 64, 200, 30, 30); }, ChromaSampling::Halved},
        ImageCase{"OnePixel", [] { return Canvas(1, 1, 255, 0, 0); }, ChromaSampling::Halved}),
    case_names::by_name);

// Only the rows given are looked at: the first rows of an image, as the
// conversion hands over for one too large to hold.
TEST(ChromaChoice, LooksOnlyAtTheRowsGiven)
{
    Canvas c(96, 160, 255, 255, 255);
    letters(c, 100, 200, 0, 0);  // red text below row 100 only
    EXPECT_EQ(choose_chroma_sampling(c.rgb.data(), c.width, 96).sampling, ChromaSampling::Halved);
    EXPECT_EQ(choose_chroma_sampling(c.rgb.data(), c.width, 160).sampling, ChromaSampling::Whole);
}

TEST(ChromaChoice, Names)
{
    EXPECT_STREQ(chroma_sampling_name(ChromaSampling::Whole), "4:4:4");
    EXPECT_STREQ(chroma_sampling_name(ChromaSampling::Halved), "4:2:0");
}

}  // namespace
