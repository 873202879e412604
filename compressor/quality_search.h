// --size: the highest quality whose JPEG fits a number of bytes, found from
// a few compressions. The search knows nothing of images: it asks a
// function for the size at a quality, so it is tested with sizes made up.
#pragma once

#include <cstdint>
#include <functional>

// Quality 1 to 100 as libjpeg takes it.
constexpr int LOWEST_QUALITY = 1;
constexpr int HIGHEST_QUALITY = 100;

struct QualityFound {
    // The quality chosen: it fits and the next one does not, or it is 100.
    // 0 when even quality 1 does not fit.
    int quality = 0;
    uint64_t bytes = 0;    // its JPEG's size; quality 1's when nothing fits
    int compressions = 0;  // the calls of size_at
    int estimates = 0;     // the calls of estimate_at
};

// What one compression took: all its bytes, and those of them that the
// quality hardly changes (the headers and markers before the first scan's
// data), which the model leaves out. 0 fixed bytes: all count.
struct CompressedSize {
    uint64_t bytes = 0;
    uint64_t fixed = 0;
};

// Finds the quality for limit bytes (at least 1), calling size_at(quality)
// at most once for each quality. The sizes need not grow with the quality
// everywhere: the answer is a quality that fits next to one that does not.
QualityFound search_quality(uint64_t limit, const std::function<CompressedSize(int quality)>& size_at);

// The same, guided by estimates: estimate_at(quality) compresses a part of
// the image (some of its rows, say), much more cheaply, and its coded bytes
// times estimate_scale (the image's rows over the part's) estimate the
// image's. The search runs on the estimates to choose each quality it
// compresses whole, the scale corrected by each whole compression; the
// answer is checked on whole compressions as above. A JPEG that was a JPEG
// before has sizes that jump and stall with the quality, which no formula
// follows but a part of the image does.
QualityFound search_quality(uint64_t limit, const std::function<CompressedSize(int quality)>& size_at,
                            const std::function<CompressedSize(int quality)>& estimate_at, double estimate_scale);

// The logarithm of libjpeg's table scale for a quality (5000 / Q below 50,
// 200 - 2Q from there, 1 standing in for quality 100's 0): the bytes of a
// JPEG fall about linearly in it.
double log_table_scale(int quality);
