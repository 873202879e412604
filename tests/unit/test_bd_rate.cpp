#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bd_rate.h"

namespace {

// Points of ln(bytes) = a - b * d at the given distances.
std::vector<RatePoint> log_linear(double a, double b, const std::vector<double>& distances)
{
    std::vector<RatePoint> curve;
    for (double d : distances)
        curve.push_back({std::exp(a - b * d), d});
    return curve;
}

// A convex curve, bytes = 50000 / d^1.5, as JPEG sizes fall with distance.
std::vector<RatePoint> convex(const std::vector<double>& distances, double scale = 1)
{
    std::vector<RatePoint> curve;
    for (double d : distances)
        curve.push_back({scale * 50000 / std::pow(d, 1.5), d});
    return curve;
}

const std::vector<double> spread = {0.8, 1.0, 1.3, 1.7, 2.4, 3.5};

struct BdCase {
    const char* name;
    std::vector<RatePoint> reference, candidate;
    std::optional<double> expected;
};

void PrintTo(const BdCase& c, std::ostream* os) { *os << c.name; }

std::vector<RatePoint> with_dominated_point_and_shuffled(std::vector<RatePoint> curve)
{
    // Worse on both counts than the point at distance 1.3.
    curve.push_back({curve[2].bytes * 1.1, 1.5});
    std::swap(curve[0], curve[4]);
    std::swap(curve[1], curve[5]);
    return curve;
}

const BdCase bd_cases[] = {
    {"SameCurve", convex(spread), convex(spread), 0.0},
    {"BytesScaledBy0_8", convex(spread), convex(spread, 0.8), -0.2},
    {"BytesScaledBy1_25", convex(spread), convex(spread, 1.25), 0.25},
    // The candidate's points lie elsewhere on the same scaled curve.
    {"OtherDistancesSameScaledCurve", log_linear(11, 0.5, {1, 2, 3, 4, 5}),
     log_linear(11 + std::log(0.8), 0.5, {1.5, 2.2, 4.1, 6}), -0.2},
    // Each distance reached 0.4 later: exp(0.5 * 0.4) times the bytes.
    {"DistancesShifted", log_linear(11, 0.5, {1, 2, 3, 4, 5}), log_linear(11.2, 0.5, {1.4, 2.4, 3.4, 4.4, 5.4}),
     std::exp(0.2) - 1},
    // A mean over distance, not over points: ln ratio 0.2 - 0.1 d, -0.1 on
    // average over [1, 5], though three of the four points sit near d = 1.
    {"MeanOverDistanceNotPoints", log_linear(11, 0.5, {1, 2, 3, 4, 5}), log_linear(11.2, 0.6, {1, 1.2, 1.4, 5}),
     std::exp(-0.1) - 1},
    // Only the distances both curves cover count.
    {"CandidateCoversPartOfTheRange", log_linear(11, 0.5, {1, 2, 3, 4, 5}),
     log_linear(11 + std::log(0.8), 0.5, {2, 2.5, 3.5}), -0.2},
    {"OrderAndDominatedPointsIgnored", convex(spread), with_dominated_point_and_shuffled(convex(spread, 0.8)), -0.2},
    {"NoCommonDistances", convex({1, 1.5, 2}), convex({2.5, 3, 4}), std::nullopt},
    {"OnePointOnly", convex(spread), convex({1.5}), std::nullopt},
    {"OneEfficientPointOnly", convex(spread), {{1000, 1}, {2000, 2}}, std::nullopt},
};

class BdRate : public testing::TestWithParam<BdCase> {};

TEST_P(BdRate, MeanChangeInBytesAtEqualDistance)
{
    const BdCase& c = GetParam();
    const std::optional<double> got = bd_rate(c.reference, c.candidate);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (c.expected) {
        EXPECT_NEAR(*got, *c.expected, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Curves, BdRate, testing::ValuesIn(bd_cases),
                         [](const testing::TestParamInfo<BdCase>& info) { return std::string(info.param.name); });

TEST(BdRate, SwappingTheCurvesInvertsTheRatio)
{
    const std::vector<RatePoint> a = convex(spread), b = log_linear(11, 0.7, {0.9, 1.5, 2.5, 3.0});
    const std::optional<double> forward = bd_rate(a, b), backward = bd_rate(b, a);
    ASSERT_TRUE(forward && backward);
    EXPECT_NEAR((1 + *forward) * (1 + *backward), 1.0, 1e-9);
}

TEST(EfficientPoints, DropsPointsBeatenOnBothCountsAndSortsByDistance)
{
    const std::vector<RatePoint> kept =
        efficient_points({{900, 2.0}, {1000, 1.0}, {950, 2.5}, {1200, 0.5}, {1000, 1.2}, {0, 3.0}, {800, 2.0}});
    const std::vector<double> distances = {0.5, 1.0, 2.0}, bytes = {1200, 1000, 800};
    ASSERT_EQ(kept.size(), distances.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].distance, distances[i]);
        EXPECT_EQ(kept[i].bytes, bytes[i]);
    }
}

// A curve with a sharp bend: an interpolation that overshoots (a natural
// cubic spline does here) would have bytes rise with distance somewhere.
TEST(LogBytesAt, StaysMonotoneAndPassesThroughThePoints)
{
    const std::vector<RatePoint> curve = {{1000, 1.0}, {100, 1.1}, {90, 3.0}, {10, 4.0}};
    for (const RatePoint& p : curve)
        EXPECT_NEAR(log_bytes_at(curve, p.distance), std::log(p.bytes), 1e-12);
    double previous = log_bytes_at(curve, 1.0);
    for (double d = 1.0; d <= 4.0; d += 0.001) {
        const double here = log_bytes_at(curve, d);
        EXPECT_LE(here, previous + 1e-12) << "at distance " << d;
        EXPECT_GE(here, std::log(10.0) - 1e-12);
        EXPECT_LE(here, std::log(1000.0) + 1e-12);
        previous = here;
    }
}

}  // namespace
