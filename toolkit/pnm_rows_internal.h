// The row readers of each PNM format, behind pnm_readpnmrow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/pnm.h"
#include "toolkit/pnm_input_internal.h"

// Plain numbers stop growing here: it exceeds every maxval, so a number of any
// length is reported instead of wrapped.
constexpr uint32_t PLAIN_SATURATED = PNM_MAX_MAXVAL + 1;

[[noreturn]] void pnm_premature_end(int row);

// sample_bytes is 1 below maxval 256, else 2 (most significant first).
void read_raw_grey_row(PnmInput& input, ToolkitPixel* row, size_t width, size_t sample_bytes, int row_number);
void read_raw_rgb_row(PnmInput& input, ToolkitPixel* row, size_t width, size_t sample_bytes, int row_number);
void read_raw_bitmap_row(PnmInput& input, ToolkitPixel* row, size_t width, int row_number);

void read_plain_bitmap_row(PnmInput& input, ToolkitPixel* row, size_t width, int row_number);
void read_plain_grey_row(PnmInput& input, ToolkitPixel* row, size_t width, int row_number);
void read_plain_rgb_row(PnmInput& input, ToolkitPixel* row, size_t width, int row_number);
