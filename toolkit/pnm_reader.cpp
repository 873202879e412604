// PNM rows: the reader for each format (pnm_raw_rows.cpp, pnm_plain_rows.cpp),
// then one pass checking the row against maxval, since the caller indexes a
// table of maxval + 1 entries with every sample.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
#include <emmintrin.h>
#endif

#include "toolkit/messages.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_input_internal.h"
#include "toolkit/pnm_rows_internal.h"

namespace {

// No real row comes near this (INT_MAX pixels of 12 bytes take less); it keeps
// a nonsense request away from malloc, which a sanitizer would abort on.
constexpr uint64_t MAX_ROW_BYTES = std::min<uint64_t>(uint64_t{1} << 35, SIZE_MAX);

// Checking samples.

// The largest sample the layout can carry: a maxval at least this large needs no check.
uint32_t largest_storable(int format, unsigned header_maxval)
{
    switch (format) {
    case PBM_FORMAT:
    case RPBM_FORMAT:
        return 1;
    case RPGM_FORMAT:
    case RPPM_FORMAT:
        return header_maxval > 255 ? 65535 : 255;
    default:
        return PLAIN_SATURATED;
    }
}

bool any_sample_above(const ToolkitPixel* row, size_t width, uint32_t maxval)
{
    size_t i = 0;
    bool above = false;
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    const size_t count = 3 * width;  // a pixel is three samples with no padding
    // SSE2 compares signed lanes only: flipping the top bit of both sides
    // makes that an unsigned comparison.
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i limit = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(maxval)), flip);
    __m128i seen = _mm_setzero_si128();
    const auto* samples = reinterpret_cast<const unsigned char*>(row);
#pragma GCC unroll 4
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 4 * i));
        seen = _mm_or_si128(seen, _mm_cmpgt_epi32(_mm_xor_si128(v, flip), limit));
    }
    above = _mm_movemask_epi8(seen) != 0;
#endif
    for (size_t x = i / 3; x < width; ++x)
        above |= (row[x].r > maxval) | (row[x].g > maxval) | (row[x].b > maxval);
    return above;
}

[[noreturn]] void report_sample_above_maxval(const ToolkitPixel* row, unsigned maxval, int row_number)
{
    for (size_t x = 0;; ++x) {
        for (uint32_t v : {row[x].r, row[x].g, row[x].b}) {
            if (v <= maxval)
                continue;
            if (v >= PLAIN_SATURATED)
                pm_input_error("sample value over %u at row %d, column %zu exceeds maxval %u", PNM_MAX_MAXVAL,
                         row_number, x, maxval);
            pm_input_error("sample value %u at row %d, column %zu exceeds maxval %u", v, row_number, x, maxval);
        }
    }
}

}  // namespace

void pnm_readpnmrow(FILE* stream, ToolkitPixel* row, int width, unsigned maxval, int format_code)
{
    PnmInput* input = pnm_input_for_rows(stream);
    if (!input)
        pm_error("pnm_readpnmrow: no PNM header has been read from this stream");
    if (width != input->width || format_code != input->format) {
        pm_error("pnm_readpnmrow: width %d and format 0x%x differ from the header's %d and 0x%x", width,
                 static_cast<unsigned>(format_code), input->width, static_cast<unsigned>(input->format));
    }
    if (input->next_row >= input->height)
        pm_error("pnm_readpnmrow: all %d rows of the image have been read", input->height);

    int row_number = input->next_row;
    size_t w = static_cast<size_t>(width);
    size_t sample_bytes = input->maxval > 255 ? 2 : 1;
    switch (format_code) {
    case PBM_FORMAT:
        read_plain_bitmap_row(*input, row, w, row_number);
        break;
    case PGM_FORMAT:
        read_plain_grey_row(*input, row, w, row_number);
        break;
    case PPM_FORMAT:
        read_plain_rgb_row(*input, row, w, row_number);
        break;
    case RPBM_FORMAT:
        read_raw_bitmap_row(*input, row, w, row_number);
        break;
    case RPGM_FORMAT:
        read_raw_grey_row(*input, row, w, sample_bytes, row_number);
        break;
    case RPPM_FORMAT:
        read_raw_rgb_row(*input, row, w, sample_bytes, row_number);
        break;
    }
    // maxval is the caller's: its table is what an oversized sample would overrun.
    if (maxval < largest_storable(format_code, input->maxval) && any_sample_above(row, w, maxval))
        report_sample_above_maxval(row, maxval, row_number);
    ++input->next_row;
}

ToolkitPixel* pm_allocrow(int width, int pixel_size)
{
    if (width < 0 || pixel_size <= 0)
        pm_error("cannot allocate a row of %d pixels of %d bytes", width, pixel_size);
    uint64_t bytes = uint64_t(width) * uint64_t(pixel_size);  // both below 2^31: no overflow
    if (bytes > MAX_ROW_BYTES)
        pm_error("a row of %d pixels of %d bytes is too large to allocate", width, pixel_size);
    void* row = std::malloc(std::max<size_t>(bytes, 1));
    if (!row)
        pm_error("out of memory allocating a row of %d pixels of %d bytes", width, pixel_size);
    return static_cast<ToolkitPixel*>(row);
}

void pm_freerow(ToolkitPixel* row)
{
    std::free(row);
}

void pnm_premature_end(int row)
{
    pm_input_error("premature end of file in row %d", row);
}
