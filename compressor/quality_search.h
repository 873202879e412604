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
    // The quality chosen: the highest up to the ceiling that fits. 0 when
    // none fits.
    int quality = 0;
    uint64_t bytes = 0;    // its JPEG's size; when nothing fits, the smallest size seen
    int smallest = 0;      // when nothing fits, the quality that took it
    int compressions = 0;  // the calls of size_at
    int estimates = 0;     // the calls of estimate_at
};

// What one compression took: all its bytes, and those of them that the
// quality hardly changes (the headers and markers before the first scan's
// data), which the model leaves out. 0 fixed bytes: all count.
struct CompressedSize {
    uint64_t bytes = 0;
    uint64_t fixed = 0;
    // Every byte that is not entropy-coded data (all the headers, those
    // between scans too), and those of them that 16-bit quantization tables
    // add: the check for dips bounds the two parts apart. 0: the search
    // takes every byte as coded, and no table as wide.
    uint64_t headers = 0;
    uint64_t wide_tables = 0;
};

// How far the coded bytes (CompressedSize::bytes less headers) of a higher
// quality may fall below those of a lower one, and the bytes by which the
// headers may move otherwise than by their tables' width (Huffman tables
// built for the image). Sizes are taken to rise with the quality except by
// this much: see search_quality.
struct DipAllowance {
    double share = 0;
    uint64_t header_bytes = 0;
};

// What libjpeg measured, from a lower quality to a higher one. In
// photographs and other images whose blocks differ, the coded bytes never
// fell, Huffman or arithmetic coded (one fall of 1% in a 96 x 64 image);
// the headers moved by up to a dozen bytes (Huffman tables built for the
// image) and by their tables' width.
constexpr DipAllowance SCATTERED_DIPS{0.025, 64};
// In an image of blocks alike (a checkerboard), Huffman-coded bytes fell by
// up to 5.9%, every block at the same qualities; arithmetic coding, which
// adapts to what it has coded, by up to 27% (qualities 10 to 12).
constexpr DipAllowance REPEATED_HUFFMAN_DIPS{0.065, 64};
constexpr DipAllowance REPEATED_ARITHMETIC_DIPS{0.30, 64};

// Finds the highest quality from 1 to ceiling whose size is at most limit
// bytes (at least 1), calling size_at(quality) at most once for each
// quality. First a quality that fits next to one that does not, as if sizes
// grew with the quality; then every higher quality the sizes seen cannot
// rule out is compressed too: a quality q is ruled out when some lower
// quality's coded bytes, less dips.share of them, and the least headers q
// can have (those of a quality at or above it, or of any with every table
// 8-bit, less dips.header_bytes) already pass the limit. The answer is
// exact wherever sizes dip by no more than dips allows.
QualityFound search_quality(uint64_t limit, int ceiling, const DipAllowance& dips,
                            const std::function<CompressedSize(int quality)>& size_at);

// The same, guided by estimates: estimate_at(quality) compresses a part of
// the image (some of its rows, say), much more cheaply, and its coded bytes
// times estimate_scale (the image's rows over the part's) estimate the
// image's. The search runs on the estimates to choose each quality it
// compresses whole, the scale corrected by each whole compression; the
// answer is checked on whole compressions as above, dips included. A JPEG that was a JPEG
// before has sizes that jump and stall with the quality, which no formula
// follows but a part of the image does.
QualityFound search_quality(uint64_t limit, int ceiling, const DipAllowance& dips,
                            const std::function<CompressedSize(int quality)>& size_at,
                            const std::function<CompressedSize(int quality)>& estimate_at, double estimate_scale);

// The logarithm of libjpeg's table scale for a quality (5000 / Q below 50,
// 200 - 2Q from there, 1 standing in for quality 100's 0): the bytes of a
// JPEG fall about linearly in it.
double log_table_scale(int quality);
