#include "compressor/quality_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>  // jpeglib.h needs FILE
#include <map>
#include <optional>
#include <vector>

#include <jpeglib.h>

namespace {

// The first guess: libjpeg's default quality, near the middle of what most
// limits ask for.
constexpr int FIRST_QUALITY = 75;

// ln(bytes) against log_table_scale: -0.55 is about the mean slope measured
// on photographs at every quality and coding (from -0.2 at the lowest
// qualities to -0.9 around 60). Used until two sizes far enough apart give
// the image's own.
constexpr double USUAL_SLOPE = -0.55;
constexpr double STEEPEST_SLOPE = -1.5;
constexpr double FLATTEST_SLOPE = -0.1;

// Two qualities nearer than this in log_table_scale (three or four steps
// around quality 75) give a slope mostly of noise: neighbouring qualities'
// sizes can even fall.
constexpr double SLOPE_SPAN = 0.15;

// A band of rows in eight, scaled, came within 3% of photographs' sizes at
// the first compression, and within 1% once corrected by one.
constexpr double MISLEADING = 0.08;

using SizeAt = std::function<CompressedSize(int quality)>;

struct Search {
    uint64_t limit;
    int ceiling;                          // the highest quality asked about
    std::map<int, CompressedSize> sizes;  // every quality compressed so far
    int fits = 0;                   // the highest quality known to fit; 0: none
    int fails = HIGHEST_QUALITY + 1;  // the lowest above `fits` known not to
    std::vector<int> widths;        // fails - fits before each probe, once both are known
};

double log_size(uint64_t bytes)
{
    return std::log(static_cast<double>(std::max<uint64_t>(bytes, 1)));
}

// The bytes that move with the quality.
uint64_t coded_bytes(const CompressedSize& size)
{
    return size.bytes > size.fixed ? size.bytes - size.fixed : 0;
}

// The known quality whose size is nearest the limit, and through it the
// image's slope, from the nearest one far enough away, or the usual one.
// The model is of the coded bytes alone: headers and markers, the same at
// every quality, would flatten it, most in a small image.
int predicted_quality(const Search& search)
{
    auto distance = [&](const std::pair<const int, CompressedSize>& known) {
        return std::fabs(log_size(known.second.bytes) - log_size(search.limit));
    };
    const auto anchor = std::min_element(search.sizes.begin(), search.sizes.end(),
                                         [&](const auto& a, const auto& b) { return distance(a) < distance(b); });
    // Fixed bytes at or above the limit or the size leave nothing to model:
    // all bytes count then.
    const uint64_t fixed =
        anchor->second.fixed < std::min(search.limit, anchor->second.bytes) ? anchor->second.fixed : 0;
    const double target = log_size(search.limit - fixed);
    const double anchor_scale = log_table_scale(anchor->first);
    const double anchor_size = log_size(anchor->second.bytes - fixed);
    double slope = USUAL_SLOPE;
    const std::pair<const int, CompressedSize>* other = nullptr;
    for (const auto& known : search.sizes)
        if (std::fabs(log_table_scale(known.first) - anchor_scale) >= SLOPE_SPAN &&
            (!other || distance(known) < distance(*other)))
            other = &known;
    if (other)
        slope = std::clamp((log_size(other->second.bytes > fixed ? other->second.bytes - fixed : 0) - anchor_size) /
                               (log_table_scale(other->first) - anchor_scale),
                           STEEPEST_SLOPE, FLATTEST_SLOPE);
    int predicted = 0;
    for (int quality = LOWEST_QUALITY; quality <= HIGHEST_QUALITY; ++quality)
        if (anchor_size + slope * (log_table_scale(quality) - anchor_scale) <= target)
            predicted = quality;
    return predicted;
}

// Two narrowings in a row that did not halve the bracket: the model is off
// (a size that hardly moves with the quality, as in a JPEG decoded and
// compressed again), so halve it instead.
bool narrowing_stalled(const Search& search)
{
    const std::vector<int>& widths = search.widths;
    const size_t n = widths.size();
    return n >= 3 && widths[n - 2] * 2 > widths[n - 3] && widths[n - 1] * 2 > widths[n - 2];
}

using Predict = std::function<int(const Search&)>;

int next_quality(const Search& search, const Predict& predict)
{
    const bool bracketed = search.fits > 0 && search.fails <= search.ceiling;
    const int middle = (search.fits + search.fails) / 2;
    if (bracketed && search.fails - search.fits > 2 && narrowing_stalled(search))
        return middle;
    // Aim at the highest quality the model says fits; once it is known to
    // fit, at the one above, which should not. Every quality known lies at
    // or below fits or at or above fails, so what lies between them is new.
    return std::clamp(predict(search), search.fits + 1, search.fails - 1);
}

// Narrows search.fits and search.fails until they are neighbours, or fits
// is the ceiling.
void narrow(Search& search, const SizeAt& size_at, const Predict& predict)
{
    while (search.fits < search.ceiling && search.fails != search.fits + 1) {
        if (search.fits > 0 && search.fails <= search.ceiling)
            search.widths.push_back(search.fails - search.fits);
        const int quality = next_quality(search, predict);
        const CompressedSize size = size_at(quality);
        search.sizes[quality] = size;
        // Every quality tried lies between the two bounds, so each size narrows them.
        if (size.bytes <= search.limit)
            search.fits = quality;
        else
            search.fails = quality;
    }
}

Search new_search(uint64_t limit, int ceiling, int fits, int fails)
{
    return Search{limit, ceiling, {}, fits, fails, {}};
}

uint64_t headers_of(const CompressedSize& size)
{
    return std::min(size.headers, size.bytes);
}

// The fewest bytes quality can take, as far as the sizes known and dips
// tell: see search_quality.
uint64_t least_bytes(const Search& search, const DipAllowance& dips, int quality)
{
    uint64_t coded = 0;
    std::optional<uint64_t> headers_above;
    uint64_t narrow_headers = UINT64_MAX;
    for (const auto& [known, size] : search.sizes) {
        const uint64_t headers = headers_of(size);
        if (known < quality)
            coded = std::max(coded, size.bytes - headers);
        else
            headers_above = std::min(headers_above.value_or(UINT64_MAX), headers);
        narrow_headers = std::min(narrow_headers, headers - std::min(size.wide_tables, headers));
    }
    const uint64_t headers = headers_above.value_or(narrow_headers);
    const auto kept = static_cast<uint64_t>(std::floor(static_cast<double>(coded) * (1.0 - dips.share)));
    return kept + (headers > dips.header_bytes ? headers - dips.header_bytes : 0);
}

// Sizes dip where they will: a higher quality than the one found may still
// fit. Each quality above it that the sizes known cannot rule out is
// compressed, the lowest first, as its coded bytes rule out the most above.
void settle_dips(Search& search, const DipAllowance& dips, const SizeAt& size_at)
{
    for (;;) {
        int open = 0;
        for (int quality = search.fits + 1; quality <= search.ceiling && open == 0; ++quality)
            if (!search.sizes.count(quality) && least_bytes(search, dips, quality) <= search.limit)
                open = quality;
        if (open == 0)
            return;
        const CompressedSize size = size_at(open);
        search.sizes[open] = size;
        if (size.bytes <= search.limit)
            search.fits = open;
    }
}

QualityFound found_in(const Search& search, int estimates)
{
    QualityFound found;
    found.quality = search.fits;
    found.compressions = static_cast<int>(search.sizes.size());
    found.estimates = estimates;
    if (search.fits > 0) {
        found.bytes = search.sizes.at(search.fits).bytes;
        return found;
    }
    for (const auto& [quality, size] : search.sizes)
        if (found.smallest == 0 || size.bytes < found.bytes) {
            found.smallest = quality;
            found.bytes = size.bytes;
        }
    return found;
}

// The log-linear model alone, from a first guess.
Predict log_linear_from(int first)
{
    return [first](const Search& search) { return search.sizes.empty() ? first : predicted_quality(search); };
}

}  // namespace

double log_table_scale(int quality)
{
    return std::log(static_cast<double>(std::max(jpeg_quality_scaling(quality), 1)));
}

QualityFound search_quality(uint64_t limit, int ceiling, const DipAllowance& dips, const SizeAt& size_at)
{
    Search search = new_search(limit, ceiling, 0, ceiling + 1);
    narrow(search, size_at, log_linear_from(FIRST_QUALITY));
    settle_dips(search, dips, size_at);
    return found_in(search, 0);
}

QualityFound search_quality(uint64_t limit, int ceiling, const DipAllowance& dips, const SizeAt& size_at,
                            const SizeAt& estimate_at, double estimate_scale)
{
    std::map<int, CompressedSize> estimates;
    int estimates_made = 0;
    auto estimate = [&](int quality) -> const CompressedSize& {
        auto known = estimates.find(quality);
        if (known == estimates.end()) {
            known = estimates.emplace(quality, estimate_at(quality)).first;
            ++estimates_made;
        }
        return known->second;
    };
    int last_prediction = FIRST_QUALITY;
    // The estimates scaled to the image: by the ratio of coded bytes at the
    // compression nearest the limit once there is one, each with that
    // compression's fixed bytes; the whole search run on them, inside the
    // bounds known, names the next quality to compress.
    // What the estimates said the last quality they named would take.
    std::optional<std::pair<int, double>> expected;
    bool trusted = true;
    const Predict from_estimates = [&](const Search& search) {
        // Estimates off by more than MISLEADING, or that led three
        // compressions all to one side of the limit, are no guide: the model
        // of the image's own sizes takes over for good.
        if (expected && search.sizes.count(expected->first)) {
            const double actual = static_cast<double>(search.sizes.at(expected->first).bytes);
            trusted = trusted && std::fabs(expected->second - actual) <= MISLEADING * actual;
        }
        const bool bracketed = search.fits > 0 && search.fails <= search.ceiling;
        if (!trusted || (!bracketed && search.sizes.size() >= 3))
            return predicted_quality(search);
        double scale = estimate_scale;
        std::optional<uint64_t> fixed;
        if (!search.sizes.empty()) {
            const auto anchor = std::min_element(search.sizes.begin(), search.sizes.end(), [&](const auto& a, const auto& b) {
                return std::fabs(log_size(a.second.bytes) - log_size(limit)) <
                       std::fabs(log_size(b.second.bytes) - log_size(limit));
            });
            scale = static_cast<double>(std::max<uint64_t>(coded_bytes(anchor->second), 1)) /
                    static_cast<double>(std::max<uint64_t>(coded_bytes(estimate(anchor->first)), 1));
            fixed = anchor->second.fixed;
        }
        const SizeAt scaled = [&](int quality) {
            const CompressedSize& part = estimate(quality);
            CompressedSize size;
            size.fixed = fixed.value_or(part.fixed);
            size.bytes = size.fixed + static_cast<uint64_t>(std::llround(scale * static_cast<double>(coded_bytes(part))));
            return size;
        };
        const int start = std::clamp(last_prediction, search.fits + 1, search.fails - 1);
        Search predicted = new_search(limit, search.ceiling, search.fits, search.fails);
        narrow(predicted, scaled, log_linear_from(start));
        last_prediction = predicted.fits;
        const int next = std::clamp(predicted.fits, search.fits + 1, search.fails - 1);
        expected = std::make_pair(next, static_cast<double>(scaled(next).bytes));
        return predicted.fits;
    };
    Search search = new_search(limit, ceiling, 0, ceiling + 1);
    narrow(search, size_at, from_estimates);
    settle_dips(search, dips, size_at);
    return found_in(search, estimates_made);
}
