#include "compressor/quality_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>  // jpeglib.h needs FILE
#include <map>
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

struct Search {
    uint64_t limit;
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
    const uint64_t fixed = anchor->second.fixed;
    if (search.limit <= fixed)
        return 0;
    const double target = log_size(search.limit - fixed);
    const double anchor_scale = log_table_scale(anchor->first);
    const double anchor_size = log_size(coded_bytes(anchor->second));
    double slope = USUAL_SLOPE;
    const std::pair<const int, CompressedSize>* other = nullptr;
    for (const auto& known : search.sizes)
        if (std::fabs(log_table_scale(known.first) - anchor_scale) >= SLOPE_SPAN &&
            (!other || distance(known) < distance(*other)))
            other = &known;
    if (other)
        slope = std::clamp((log_size(coded_bytes(other->second)) - anchor_size) /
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

int next_quality(const Search& search)
{
    if (search.sizes.empty())
        return FIRST_QUALITY;
    const bool bracketed = search.fits > 0 && search.fails <= HIGHEST_QUALITY;
    const int middle = (search.fits + search.fails) / 2;
    if (bracketed && search.fails - search.fits > 2 && narrowing_stalled(search))
        return middle;
    // Aim at the highest quality the model says fits; once it is known to
    // fit, at the one above, which should not.
    const int predicted = predicted_quality(search);
    // Every quality known lies at or below fits or at or above fails, so
    // what lies between them is new.
    return std::clamp(predicted, search.fits + 1, search.fails - 1);
}

}  // namespace

double log_table_scale(int quality)
{
    return std::log(static_cast<double>(std::max(jpeg_quality_scaling(quality), 1)));
}

QualityFound search_quality(uint64_t limit, const std::function<CompressedSize(int quality)>& size_at)
{
    Search search{limit, {}, 0, HIGHEST_QUALITY + 1, {}};
    while (search.fits < HIGHEST_QUALITY && search.fails != search.fits + 1) {
        if (search.fits > 0 && search.fails <= HIGHEST_QUALITY)
            search.widths.push_back(search.fails - search.fits);
        const int quality = next_quality(search);
        const CompressedSize size = size_at(quality);
        search.sizes[quality] = size;
        // Every quality tried lies between the two bounds, so each size narrows them.
        if (size.bytes <= limit)
            search.fits = quality;
        else
            search.fails = quality;
    }
    QualityFound found;
    found.quality = search.fits;
    found.bytes = search.sizes[search.fits > 0 ? search.fits : LOWEST_QUALITY].bytes;
    found.compressions = static_cast<int>(search.sizes.size());
    return found;
}
