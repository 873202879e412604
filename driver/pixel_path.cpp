#include "driver/pixel_path.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
#include <emmintrin.h>
#endif

#include "toolkit/messages.h"

namespace {

[[noreturn]] void bad_component_count()
{
    pm_error("INTERNAL ERROR: invalid number of input components in translate_row()");
}

// Narrowing without lookups, for tables whose entries follow from the sample
// itself. Samples are at most 255 here, so the saturating SSE2 packs never
// change one. map(samples) takes the narrowed samples, sixteen bytes at a
// time, to their table entries; map.one(sample) does the same for one sample.

// The identity: a sample is its own entry.
struct SameSample {
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    __m128i operator()(__m128i samples) const { return samples; }
#endif
    JSAMPLE one(uint32_t sample) const { return static_cast<JSAMPLE>(sample); }
};

// A two-entry table (maxval 1): 0 gives the first entry, 1 the second.
struct TwoEntries {
    JSAMPLE zero;
    JSAMPLE one_entry;
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    __m128i operator()(__m128i samples) const
    {
        // 0 - sample is all ones for 1 and nothing for 0: it picks the bits
        // in which the entries differ.
        const __m128i first = _mm_set1_epi8(static_cast<char>(zero));
        const __m128i differ = _mm_set1_epi8(static_cast<char>(zero ^ one_entry));
        const __m128i pick = _mm_sub_epi8(_mm_setzero_si128(), samples);
        return _mm_xor_si128(first, _mm_and_si128(pick, differ));
    }
#endif
    JSAMPLE one(uint32_t sample) const { return sample ? one_entry : zero; }
};

template <typename Map>
void narrow_colour(const ToolkitPixel* row, JSAMPLE* out, size_t width, Map map)
{
    size_t i = 0;
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    const size_t count = 3 * width;  // a pixel is three samples with no padding
    const auto* samples = reinterpret_cast<const unsigned char*>(row);
    for (; i + 16 <= count; i += 16) {
        const auto* in = reinterpret_cast<const __m128i*>(samples + 4 * i);
        const __m128i low = _mm_packs_epi32(_mm_loadu_si128(in), _mm_loadu_si128(in + 1));
        const __m128i high = _mm_packs_epi32(_mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), map(_mm_packus_epi16(low, high)));
    }
#endif
    // The pixels not covered above: whole ones, since 16 samples are not.
    for (size_t x = i / 3; x < width; ++x) {
        out[3 * x] = map.one(row[x].r);
        out[3 * x + 1] = map.one(row[x].g);
        out[3 * x + 2] = map.one(row[x].b);
    }
}

template <typename Map>
void narrow_grey(const ToolkitPixel* row, JSAMPLE* out, size_t width, Map map)
{
    size_t x = 0;
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    // Four pixels are three vectors; the third samples sit in lanes 2, 5, 8 and 11.
    const auto* samples = reinterpret_cast<const float*>(row);
    for (; x + 16 <= width; x += 16) {
        __m128i quarter[4];
        for (size_t k = 0; k < 4; ++k) {
            const float* p = samples + 3 * (x + 4 * k);
            const __m128 a = _mm_loadu_ps(p);
            const __m128 b = _mm_loadu_ps(p + 4);
            const __m128 c = _mm_loadu_ps(p + 8);
            const __m128 ab = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));  // a2 a2 b1 b1
            const __m128 cc = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 3, 0));  // c0 c3 c0 c3
            quarter[k] = _mm_castps_si128(_mm_shuffle_ps(ab, cc, _MM_SHUFFLE(1, 0, 2, 0)));
        }
        const __m128i low = _mm_packs_epi32(quarter[0], quarter[1]);
        const __m128i high = _mm_packs_epi32(quarter[2], quarter[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), map(_mm_packus_epi16(low, high)));
    }
#endif
    for (; x < width; ++x)
        out[x] = map.one(row[x].b);
}

template <typename Map>
void narrow_with(const ToolkitPixel* row, JSAMPLE* out, JDIMENSION width, int components, Map map)
{
    if (components == 1)
        narrow_grey(row, out, width, map);
    else if (components == 3)
        narrow_colour(row, out, width, map);
    else
        bad_component_count();
}

}  // namespace

JSAMPLE* build_rescale_table(unsigned maxval, j_compress_ptr compressor)
{
    auto* table = static_cast<JSAMPLE*>(
        (*compressor->mem->alloc_small)(reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE,
                                        (static_cast<size_t>(maxval) + 1) * sizeof(JSAMPLE)));
    // Below 2^24 for every maxval up to 65535, so 32 bits suffice.
    const uint32_t half = maxval / 2;
    for (uint32_t v = 0; v <= maxval; ++v)
        table[v] = static_cast<JSAMPLE>((v * MAXJSAMPLE + half) / maxval);
    return table;
}

void translate_row(const ToolkitPixel* row, JSAMPLE* out, JDIMENSION width, int components,
                   const JSAMPLE* table)
{
    // The toolkit never hands over a sample above maxval, so every index lies
    // inside the table. Pointers rather than 32-bit indices keep the loops
    // free of index arithmetic.
    const ToolkitPixel* const end = row + width;
    if (components == 1) {
#pragma GCC unroll 4
        for (; row != end; ++row, ++out)
            *out = table[row->b];
    } else if (components == 3) {
#pragma GCC unroll 4
        for (; row != end; ++row, out += 3) {
            out[0] = table[row->r];
            out[1] = table[row->g];
            out[2] = table[row->b];
        }
    } else {
        bad_component_count();
    }
}

bool rescale_table_is_identity(const JSAMPLE* table, unsigned maxval)
{
    if (maxval != MAXJSAMPLE)
        return false;
    for (unsigned v = 0; v <= maxval; ++v)
        if (table[v] != v)
            return false;
    return true;
}

void narrow_row(const ToolkitPixel* row, JSAMPLE* out, JDIMENSION width, int components)
{
    narrow_with(row, out, width, components, SameSample{});
}

void translate_two_entry_row(const ToolkitPixel* row, JSAMPLE* out, JDIMENSION width, int components,
                             const JSAMPLE* table)
{
    narrow_with(row, out, width, components, TwoEntries{table[0], table[1]});
}

void write_image_rows(j_compress_ptr compressor, FILE* input, unsigned maxval, int format_code,
                      const JSAMPLE* table)
{
    const JDIMENSION width = compressor->image_width;
    JSAMPARRAY buffer = (*compressor->mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE,
        width * static_cast<JDIMENSION>(compressor->input_components), 1);
    ToolkitPixel* row = pm_allocrow(static_cast<int>(width), sizeof(ToolkitPixel));
    // Decided once: an identity table needs no lookups, and a two-entry one
    // is a choice between its entries.
    const bool identity = rescale_table_is_identity(table, maxval);
    const bool two_entries = maxval == 1;

    while (compressor->next_scanline < compressor->image_height) {
        if (compressor->err->trace_level > 1)
            pm_message("Converting Row %u...", compressor->next_scanline);
        pnm_readpnmrow(input, row, static_cast<int>(width), maxval, format_code);
        if (identity)
            narrow_row(row, buffer[0], width, compressor->input_components);
        else if (two_entries)
            translate_two_entry_row(row, buffer[0], width, compressor->input_components, table);
        else
            translate_row(row, buffer[0], width, compressor->input_components, table);
        jpeg_write_scanlines(compressor, buffer, 1);
        if (compressor->err->trace_level > 1)
            pm_message("Done.");
    }
    pm_freerow(row);
}
