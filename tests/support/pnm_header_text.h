// The header every PNM writer of the tests, fuzzers and benchmark puts before
// its raster: magic, width and height, and maxval except for bitmaps, each
// followed by one white-space character and no comment, so a test can count
// its bytes. Header-only, for the builds without the test library.
#pragma once

#include <string>

inline std::string pnm_header_text(char magic, int width, int height, unsigned maxval)
{
    std::string text = std::string("P") + magic + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    if (magic != '1' && magic != '4')
        text += std::to_string(maxval) + "\n";
    return text;
}
