// The search behind --size, on sizes given as tables or formulas: the
// quality it returns fits and the next one does not, whatever the limit; it
// asks for each quality at most once; and it asks few times.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compressor/quality_search.h"

namespace quality_search_tests {

using Sizes = std::function<uint64_t(int)>;

// Sizes measured with libjpeg at qualities 1 to 100 (4:2:0, baseline).
// A 2560 x 1600 photograph that was a JPEG before: its sizes hardly move
// between qualities 47 and 62, then jump.
constexpr std::array<uint64_t, 100> RECOMPRESSED_PHOTOGRAPH = {
    65396,  66357,  67601,  68532,  69408,  70241,  71203,  72289,  73134,  73956,  74922,  75745,  76868,
    77503,  78451,  79313,  80022,  81216,  82164,  82977,  83834,  84626,  85523,  86164,  88317,  90084,
    90872,  92153,  93102,  94181,  94676,  95238,  95906,  96103,  97547,  98005,  103262, 104095, 108069,
    108651, 110631, 111558, 112892, 115684, 116607, 118330, 118435, 119234, 120187, 120199, 120202, 121022,
    121438, 121460, 122202, 122297, 123384, 124213, 124300, 124403, 127098, 127328, 128355, 128909, 137014,
    137915, 139202, 150059, 160657, 170553, 178545, 181615, 187591, 194620, 195101, 198287, 200701, 204850,
    205372, 209708, 211520, 213379, 217015, 218150, 219264, 225167, 226448, 235703, 239844, 260276, 271383,
    284029, 300964, 330654, 367757, 411940, 454782, 496775, 670996, 843207};

// A 480 x 320 photograph: its size falls from quality 39 to 40 and from 49
// to 50, and stays put from 74 to 75.
constexpr std::array<uint64_t, 100> SMALL_PHOTOGRAPH = {
    3226,  3368,  3501,  3634,  3769,  3893,  4006,  4119,  4211,  4317,  4411,  4503,  4634,  4725,  4825,
    4940,  5048,  5155,  5230,  5258,  5358,  5485,  5575,  5614,  5699,  5790,  5869,  5981,  6040,  6136,
    6232,  6272,  6427,  6448,  6568,  6644,  6718,  6788,  6865,  6863,  6974,  7028,  7089,  7147,  7206,
    7293,  7323,  7391,  7494,  7493,  7494,  7610,  7703,  7711,  7755,  7827,  7949,  8026,  8074,  8137,
    8281,  8321,  8437,  8465,  8612,  8677,  8786,  8866,  9010,  9150,  9246,  9294,  9447,  9702,  9702,
    9775,  10093, 10327, 10400, 10629, 10933, 11282, 11552, 11898, 12164, 12649, 12947, 13829, 14154, 15099,
    15813, 16602, 18143, 20214, 23111, 26077, 30165, 34892, 51095, 67845};

Sizes from_table(const std::array<uint64_t, 100>& table)
{
    return [&table](int quality) { return table.at(static_cast<size_t>(quality - 1)); };
}

// bytes = e^(intercept + slope * log_table_scale(Q)): the model the search
// assumes, with the image's own numbers.
Sizes log_linear(double intercept, double slope)
{
    return [=](int quality) {
        return static_cast<uint64_t>(std::exp(intercept + slope * log_table_scale(quality)));
    };
}

struct SearchRun {
    QualityFound found;
    std::map<int, int> asked;  // quality -> times asked
};

// Sizes taken to grow with the quality: the search looks for no dips.
constexpr DipAllowance NO_DIPS{0, 0};

// fixed: the bytes the search is told do not move with the quality.
SearchRun run_search(uint64_t limit, const Sizes& sizes, uint64_t fixed = 0)
{
    SearchRun run;
    run.found = search_quality(limit, HIGHEST_QUALITY, NO_DIPS, [&](int quality) {
        EXPECT_GE(quality, 1);
        EXPECT_LE(quality, 100);
        ++run.asked[quality];
        return CompressedSize{sizes(quality), fixed};
    });
    return run;
}

// What --size promises, checked against the sizes themselves.
void expect_answer(uint64_t limit, const Sizes& sizes, const SearchRun& run)
{
    SCOPED_TRACE("limit " + std::to_string(limit));
    const int q = run.found.quality;
    if (q == 0) {
        EXPECT_GT(sizes(1), limit);
        EXPECT_EQ(run.found.bytes, sizes(1));
    } else {
        EXPECT_LE(sizes(q), limit);
        EXPECT_EQ(run.found.bytes, sizes(q));
        if (q < 100) {
            EXPECT_GT(sizes(q + 1), limit) << "quality " << q + 1 << " fits too";
        }
        EXPECT_EQ(run.asked.count(q), 1u) << "the JPEG chosen was compressed";
    }
    for (const auto& [quality, times] : run.asked)
        EXPECT_EQ(times, 1) << "quality " << quality << " compressed twice";
    EXPECT_EQ(run.found.compressions, static_cast<int>(run.asked.size()));
}

// Limits between every two neighbouring sizes, at them exactly, one below,
// and beyond both ends.
std::vector<uint64_t> limits_for(const Sizes& sizes)
{
    std::vector<uint64_t> limits = {1, sizes(1) - 1, sizes(1), sizes(100), sizes(100) + 1, sizes(100) * 10};
    for (int q = 1; q < 100; ++q) {
        limits.push_back(sizes(q));
        limits.push_back((sizes(q) + sizes(q + 1)) / 2);
        limits.push_back(sizes(q + 1) - 1);
    }
    return limits;
}

struct Curve {
    const char* name;
    Sizes sizes;
    uint64_t fixed = 0;  // reported to the search
};

// A large profile or Exif block before small coded data: bytes the quality
// does not move.
constexpr uint64_t MARKER_BYTES = 60000;

Sizes with_markers(const Sizes& coded)
{
    return [coded](int quality) { return MARKER_BYTES + coded(quality); };
}

std::vector<Curve> curves()
{
    return {
        {"recompressed photograph", from_table(RECOMPRESSED_PHOTOGRAPH)},
        {"small photograph", from_table(SMALL_PHOTOGRAPH)},
        {"usual slope", log_linear(12.0, -0.55)},
        {"flat", log_linear(9.0, -0.12)},
        {"steep", log_linear(13.0, -1.3)},
        // The same size at every quality: any quality fits, or none.
        {"constant", [](int) { return uint64_t{5000}; }},
        // Sizes that fall and rise again: the answer is still a quality that
        // fits beside one that does not.
        {"saw", [](int q) { return uint64_t(1000 + 40 * q + (q % 7) * 90); }},
        {"markers told", with_markers(from_table(SMALL_PHOTOGRAPH)), MARKER_BYTES},
        {"markers untold", with_markers(from_table(SMALL_PHOTOGRAPH)), 0},
        // More fixed bytes reported than a compression took: no harm done.
        {"fixed overstated", from_table(SMALL_PHOTOGRAPH), 100000},
    };
}

TEST(QualitySearch, ChoosesAQualityThatFitsBesideOneThatDoesNot)
{
    for (const Curve& curve : curves()) {
        SCOPED_TRACE(curve.name);
        for (uint64_t limit : limits_for(curve.sizes))
            expect_answer(limit, curve.sizes, run_search(limit, curve.sizes, curve.fixed));
    }
}

TEST(QualitySearch, NothingFitsReportsQualityOne)
{
    const SearchRun run = run_search(3000, from_table(SMALL_PHOTOGRAPH));
    EXPECT_EQ(run.found.quality, 0);
    EXPECT_EQ(run.found.bytes, 3226u);
    EXPECT_EQ(run.asked.count(1), 1u);
}

TEST(QualitySearch, EverythingFitsTakesQualityHundred)
{
    const SearchRun run = run_search(1'000'000, from_table(RECOMPRESSED_PHOTOGRAPH));
    EXPECT_EQ(run.found.quality, 100);
    EXPECT_EQ(run.found.bytes, 843207u);
    // The first guess, then near 100 straight from the model.
    EXPECT_LE(run.found.compressions, 3);
}

// What the model buys: on sizes that follow it, the search needs little more
// than the two compressions any answer takes (the quality and the next); on
// measured photographs, a handful on average. Bisection alone takes about 7.
TEST(QualitySearch, FewCompressionsOnAverage)
{
    struct Budget {
        Curve curve;
        double mean;
        int most;
    };
    const Budget budgets[] = {
        {{"usual slope", log_linear(12.0, -0.55)}, 3.2, 5},
        {{"steep", log_linear(13.0, -1.3)}, 4.2, 6},
        {{"small photograph", from_table(SMALL_PHOTOGRAPH)}, 4.5, 6},
        // Its plateau defeats the model, and halving the bracket takes over.
        {{"recompressed photograph", from_table(RECOMPRESSED_PHOTOGRAPH)}, 6.0, 11},
        // Told which bytes are markers, the search models the rest alone.
        {{"markers told", with_markers(from_table(SMALL_PHOTOGRAPH)), MARKER_BYTES}, 4.5, 6},
    };
    for (const Budget& budget : budgets) {
        SCOPED_TRACE(budget.curve.name);
        int total = 0;
        int most = 0;
        int runs = 0;
        // One limit inside each step between qualities 5 and 99.
        for (int q = 5; q < 100; ++q) {
            const uint64_t limit = (budget.curve.sizes(q) + budget.curve.sizes(q + 1)) / 2;
            const SearchRun run = run_search(limit, budget.curve.sizes, budget.curve.fixed);
            expect_answer(limit, budget.curve.sizes, run);
            total += run.found.compressions;
            most = std::max(most, run.found.compressions);
            ++runs;
        }
        EXPECT_LE(static_cast<double>(total) / runs, budget.mean);
        EXPECT_LE(most, budget.most);
    }
}

// ---- Guided by estimates from a part of the image ----

// A part's sizes as a band of rows gives them: the image's coded bytes over
// scale, off by a wobble of up to about 1% that changes from quality to
// quality, and the same fixed bytes.
Sizes part_of(const Sizes& whole, uint64_t fixed, double scale)
{
    return [=](int quality) {
        const double wobble = 1.0 + 0.01 * std::sin(quality * 2.3);
        const uint64_t coded = whole(quality) > fixed ? whole(quality) - fixed : 0;
        return fixed + static_cast<uint64_t>(static_cast<double>(coded) / scale * wobble);
    };
}

struct GuidedRun {
    QualityFound found;
    std::map<int, int> asked;
    std::map<int, int> estimated;
};

GuidedRun run_guided(uint64_t limit, const Sizes& whole, const Sizes& part, uint64_t fixed, double scale)
{
    GuidedRun run;
    run.found = search_quality(
        limit, HIGHEST_QUALITY, NO_DIPS,
        [&](int quality) {
            ++run.asked[quality];
            return CompressedSize{whole(quality), fixed};
        },
        [&](int quality) {
            EXPECT_GE(quality, 1);
            EXPECT_LE(quality, 100);
            ++run.estimated[quality];
            return CompressedSize{part(quality), fixed};
        },
        scale);
    return run;
}

TEST(QualitySearchGuided, ChoosesAQualityThatFitsBesideOneThatDoesNot)
{
    for (const Curve& curve : curves()) {
        SCOPED_TRACE(curve.name);
        const uint64_t fixed = curve.fixed;
        // A good part, one whose sizes grow the other way, and a part that
        // is no guide at all (the same size everywhere): the estimates may
        // be poor, the answer not.
        const Sizes parts[] = {part_of(curve.sizes, fixed, 8.0), [](int q) { return uint64_t(5000 - 30 * q); },
                               [](int) { return uint64_t{2000}; }};
        for (const Sizes& part : parts)
            for (uint64_t limit : limits_for(curve.sizes)) {
                const GuidedRun run = run_guided(limit, curve.sizes, part, fixed, 8.0);
                SearchRun as_plain{run.found, run.asked};
                expect_answer(limit, curve.sizes, as_plain);
                // A size at the limit at every quality makes each quality look
                // like the last that fits, one after the other.
                if (std::string(curve.name) != "constant") {
                    EXPECT_LE(run.found.compressions, 16) << "limit " << limit;
                }
                for (const auto& [quality, times] : run.estimated)
                    EXPECT_EQ(times, 1) << "quality " << quality << " estimated twice";
                EXPECT_EQ(run.found.estimates, static_cast<int>(run.estimated.size()));
            }
    }
}

// Where the model alone stalls (the recompressed photograph), the part's
// sizes lead the search to the answer in about two whole compressions, for
// a handful of estimates at an eighth of the cost each.
TEST(QualitySearchGuided, FewWholeCompressions)
{
    constexpr uint64_t fixed = 620;
    const Curve photographs[] = {{"recompressed photograph", from_table(RECOMPRESSED_PHOTOGRAPH)},
                                 {"small photograph", from_table(SMALL_PHOTOGRAPH)},
                                 {"usual slope", log_linear(12.0, -0.55)}};
    for (const Curve& curve : photographs) {
        SCOPED_TRACE(curve.name);
        int compressions = 0;
        int estimates = 0;
        int most = 0;
        int runs = 0;
        for (int q = 5; q < 100; ++q) {
            const uint64_t limit = (curve.sizes(q) + curve.sizes(q + 1)) / 2;
            const GuidedRun run = run_guided(limit, curve.sizes, part_of(curve.sizes, fixed, 8.0), fixed, 8.0);
            compressions += run.found.compressions;
            estimates += run.found.estimates;
            most = std::max(most, run.found.compressions);
            ++runs;
        }
        EXPECT_LE(static_cast<double>(compressions) / runs, 3.0);
        EXPECT_LE(most, 6);
        // Whole compressions and estimates together: at most 4 compressions' worth.
        EXPECT_LE((compressions + estimates / 8.0) / runs, 4.0);
    }
}

// ---- Dips, and a ceiling ----

// Sizes as libjpeg's standard tables make them for a tiny image: below
// quality 24 the luminance table, below 20 the chrominance one, is 16-bit
// (64 bytes more each), so quality 24 takes fewer bytes than quality 1; and
// coded bytes that fall by up to 5% here and there above, as a
// checkerboard's do.
struct DippingCurve {
    static uint64_t wide(int q) { return 64 * (uint64_t(q < 24) + uint64_t(q < 20)); }
    static uint64_t headers(int q) { return 600 + wide(q); }
    static uint64_t coded(int q)
    {
        const uint64_t rising = 100 + uint64_t(q) + uint64_t(q) * uint64_t(q) / 10;
        return q % 9 == 4 ? rising * 95 / 100 : rising;
    }
    static CompressedSize at(int q) { return CompressedSize{headers(q) + coded(q), 0, headers(q), wide(q)}; }
};

TEST(QualitySearchDips, HighestUpToTheCeilingThatFits)
{
    const auto bytes = [](int q) { return DippingCurve::at(q).bytes; };
    ASSERT_LT(bytes(24), bytes(1));
    for (int ceiling : {1, 19, 23, 24, 40, 76, 100}) {
        std::set<uint64_t> limits = {1, bytes(100) * 2};
        for (int q = 1; q <= 100; ++q)
            limits.insert({bytes(q), bytes(q) - 1});
        for (uint64_t limit : limits) {
            SCOPED_TRACE("ceiling " + std::to_string(ceiling) + ", limit " + std::to_string(limit));
            int expected = 0;
            for (int q = 1; q <= ceiling; ++q)
                expected = bytes(q) <= limit ? q : expected;
            std::map<int, int> asked;
            const QualityFound found = search_quality(limit, ceiling, REPEATED_HUFFMAN_DIPS, [&](int q) {
                EXPECT_GE(q, 1);
                EXPECT_LE(q, ceiling);
                ++asked[q];
                return DippingCurve::at(q);
            });
            EXPECT_EQ(found.quality, expected);
            for (const auto& [quality, times] : asked)
                EXPECT_EQ(times, 1) << "quality " << quality << " compressed twice";
            if (expected > 0) {
                EXPECT_EQ(found.bytes, bytes(expected));
            } else {
                // The smallest size seen, and the quality that took it.
                ASSERT_EQ(asked.count(found.smallest), 1u);
                EXPECT_EQ(found.bytes, bytes(found.smallest));
                for (const auto& known : asked)
                    EXPECT_GE(bytes(known.first), found.bytes);
            }
        }
    }
}

TEST(QualitySearch, TableScaleIsLibjpegs)
{
    EXPECT_DOUBLE_EQ(log_table_scale(50), std::log(100.0));
    EXPECT_DOUBLE_EQ(log_table_scale(75), std::log(50.0));
    EXPECT_DOUBLE_EQ(log_table_scale(10), std::log(500.0));
    EXPECT_DOUBLE_EQ(log_table_scale(1), std::log(5000.0));
    EXPECT_DOUBLE_EQ(log_table_scale(99), std::log(2.0));
    EXPECT_DOUBLE_EQ(log_table_scale(100), 0.0);
}

}  // namespace quality_search_tests
