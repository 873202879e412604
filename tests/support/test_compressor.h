// A libjpeg compressor prepared as the set-up leaves it before the loaders
// run: colour space, libjpeg's defaults and quality 75. Destroyed with the holder.
#pragma once

#include <cstdio>
#include <string>

#include <jpeglib.h>

struct TestCompressor {
    jpeg_compress_struct info;
    jpeg_error_mgr error;

    explicit TestCompressor(int components = 3);
    ~TestCompressor();
    TestCompressor(const TestCompressor&) = delete;
    TestCompressor& operator=(const TestCompressor&) = delete;
};

// The line a loader prints for a file it refuses: format (with one "%s") filled
// with path and prefixed as every message is; "" when format is null (no fault).
std::string loader_message(const char* format, const std::string& path);
