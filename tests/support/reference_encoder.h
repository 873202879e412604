// Compresses 8-bit samples directly with libjpeg, as an independent
// reference for what the converter must produce from the same pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <cstdio>

#include <jpeglib.h>

struct ReferenceImage {
    int width = 0, height = 0, components = 0;  // 1 grey or 3 RGB
    std::vector<uint8_t> samples;               // row by row, interleaved
};

// Defaults plus quality 75, then adjust() may change any setting before
// compression starts, and started() may write markers before the first row.
std::string reference_jpeg(const ReferenceImage& image,
                           const std::function<void(j_compress_ptr)>& adjust = {},
                           const std::function<void(j_compress_ptr)>& started = {});
