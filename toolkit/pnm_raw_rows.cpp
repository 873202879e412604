// Raw PNM rows, widened straight out of the input buffer, a run of whole
// pixels at a time.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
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

// Raw rows.

using Widen = void (*)(const unsigned char* bytes, ToolkitPixel* pixels, size_t count);

// The compiler vectorises the colour loops by itself, but not the grey ones,
// where each sample is repeated three times: those get SSE2 by hand, which
// every x86-64 processor has, and keep the plain loop for the rest and for
// other processors.

#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
// Four grey samples, one per 32-bit lane, stored as four pixels (three vectors).
inline void store_grey4(__m128i grey, ToolkitPixel* pixels)
{
    auto* out = reinterpret_cast<__m128i*>(pixels);
    _mm_storeu_si128(out, _mm_shuffle_epi32(grey, _MM_SHUFFLE(1, 0, 0, 0)));
    _mm_storeu_si128(out + 1, _mm_shuffle_epi32(grey, _MM_SHUFFLE(2, 2, 1, 1)));
    _mm_storeu_si128(out + 2, _mm_shuffle_epi32(grey, _MM_SHUFFLE(3, 3, 3, 2)));
}

// Eight 16-bit grey samples, stored as eight pixels.
inline void store_grey8(__m128i grey, ToolkitPixel* pixels)
{
    const __m128i zero = _mm_setzero_si128();
    store_grey4(_mm_unpacklo_epi16(grey, zero), pixels);
    store_grey4(_mm_unpackhi_epi16(grey, zero), pixels + 4);
}
#endif

void widen_grey8(const unsigned char* bytes, ToolkitPixel* pixels, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        store_grey8(_mm_unpacklo_epi8(v, zero), pixels + i);
        store_grey8(_mm_unpackhi_epi8(v, zero), pixels + i + 8);
    }
#endif
    for (; i < count; ++i) {
        uint32_t v = bytes[i];
        pixels[i] = {v, v, v};
    }
}

void widen_grey16(const unsigned char* bytes, ToolkitPixel* pixels, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
        store_grey8(_mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)), pixels + i);  // big-endian
    }
#endif
    for (; i < count; ++i) {
        uint32_t v = uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1];
        pixels[i] = {v, v, v};
    }
}

void widen_rgb8(const unsigned char* bytes, ToolkitPixel* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        pixels[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
}

void widen_rgb16(const unsigned char* bytes, ToolkitPixel* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = bytes + 6 * i;
        pixels[i] = {uint32_t{p[0]} << 8 | p[1], uint32_t{p[2]} << 8 | p[3], uint32_t{p[4]} << 8 | p[5]};
    }
}

void read_raw_row(PnmInput& input, ToolkitPixel* row, size_t width, size_t pixel_bytes, Widen widen,
                  int row_number)
{
    for (size_t done = 0; done < width;) {
        // A pixel split by the end of the buffer is moved to its front by the refill.
        if (!pnm_input_fill(input, pixel_bytes))
            pnm_premature_end(row_number);
        size_t count = std::min(width - done, (input.end - input.next) / pixel_bytes);
        widen(input.buffer + input.next, row + done, count);
        input.next += count * pixel_bytes;
        done += count;
    }
}

// The four pixels of each half byte, the high bit first; a set bit is black.
using FourPixels = std::array<ToolkitPixel, 4>;
constexpr std::array<FourPixels, 16> NIBBLE_PIXELS = [] {
    std::array<FourPixels, 16> table{};
    for (uint32_t nibble = 0; nibble < 16; ++nibble)
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t v = ((nibble >> (3 - k)) & 1u) ^ 1u;
            table[nibble][k] = {v, v, v};
        }
    return table;
}();

}  // namespace

void read_raw_bitmap_row(PnmInput& input, ToolkitPixel* row, size_t width, int row_number)
{
    // Rows start on a byte boundary: the bits padding the last byte are skipped.
    for (size_t done = 0; done < width;) {
        if (!pnm_input_fill(input, 1))
            pnm_premature_end(row_number);
        size_t bytes = std::min((width - done + 7) / 8, input.end - input.next);
        size_t count = std::min(width - done, bytes * 8);
        const unsigned char* bits = input.buffer + input.next;
        ToolkitPixel* pixels = row + done;
        // Whole bytes a half byte at a time, by table; then the bits of a last partial byte.
        size_t whole = count / 8;
        for (size_t j = 0; j < whole; ++j) {
            std::memcpy(pixels + 8 * j, NIBBLE_PIXELS[bits[j] >> 4].data(), sizeof(FourPixels));
            std::memcpy(pixels + 8 * j + 4, NIBBLE_PIXELS[bits[j] & 15].data(), sizeof(FourPixels));
        }
        for (size_t i = 8 * whole; i < count; ++i) {
            uint32_t v = ((bits[i >> 3] >> (7 - (i & 7))) & 1u) ^ 1u;
            pixels[i] = {v, v, v};
        }
        input.next += bytes;
        done += count;
    }
}

void read_raw_grey_row(PnmInput& input, ToolkitPixel* row, size_t width, size_t sample_bytes, int row_number)
{
    read_raw_row(input, row, width, sample_bytes, sample_bytes == 1 ? widen_grey8 : widen_grey16, row_number);
}

void read_raw_rgb_row(PnmInput& input, ToolkitPixel* row, size_t width, size_t sample_bytes, int row_number)
{
    read_raw_row(input, row, width, 3 * sample_bytes, sample_bytes == 1 ? widen_rgb8 : widen_rgb16, row_number);
}
