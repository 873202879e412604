// Reading PBM, PGM and PPM images, plain and raw, one row at a time.
#pragma once

#include <cstdint>
#include <cstdio>

// High byte 'P', low byte the digit of the magic number.
constexpr int PBM_FORMAT = 0x5031;   // P1, plain bitmap
constexpr int PGM_FORMAT = 0x5032;   // P2, plain graymap
constexpr int PPM_FORMAT = 0x5033;   // P3, plain pixmap
constexpr int RPBM_FORMAT = 0x5034;  // P4, raw bitmap
constexpr int RPGM_FORMAT = 0x5035;  // P5, raw graymap
constexpr int RPPM_FORMAT = 0x5036;  // P6, raw pixmap

constexpr unsigned PNM_MAX_MAXVAL = 65535;

// One pixel: red, green, blue. Grey values (bitmaps and graymaps) stand in the
// third sample.
struct ToolkitPixel {
    uint32_t r;
    uint32_t g;
    uint32_t b;
};
static_assert(sizeof(ToolkitPixel) == 12);

// Reads the header. width and height are at least 1, maxval is 1..65535
// (1 for bitmaps). Anything else is fatal, naming the field that is wrong.
void pnm_readpnminit(FILE* stream, int* width, int* height, unsigned* maxval, int* format_code);

// Reads the next row into width pixels. Bitmap 1 (black) is sample 0 and 0
// (white) is sample 1. A sample above maxval, or the data ending early, is fatal.
void pnm_readpnmrow(FILE* stream, ToolkitPixel* row, int width, unsigned maxval, int format_code);

// Storage for width pixels of pixel_size bytes; fatal when the size overflows
// or memory runs out, so it never returns nullptr.
ToolkitPixel* pm_allocrow(int width, int pixel_size);
void pm_freerow(ToolkitPixel* row);
