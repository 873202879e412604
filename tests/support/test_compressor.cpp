/*
 * Sets up a libjpeg compressor for loader tests and builds the message text they expect.
 */
#include "support/test_compressor.h"

TestCompressor::TestCompressor(int components)
{
    // Must precede jpeg_create_compress, which reports its own errors through err.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so it is set first.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, FALSE);
}

TestCompressor::~TestCompressor()
{
    jpeg_destroy_compress(&info);
}

std::string loader_message(const char* format, const std::string& path)
{
    if (!format)
        return "";
    std::string text = format;
    text.replace(text.find("%s"), 2, path);
    return "jfifenc: " + text + "\n";
}
