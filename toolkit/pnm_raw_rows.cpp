// Raw PNM rows, converted straight out of the input buffer. The loops are
// plain ones that the compiler may vectorise; the rescaling of 16-bit samples
// is also compiled for AVX2, taken where the processor has it. The only
// branch per sample is the maxval check, taken where the layout can exceed
// maxval.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "toolkit/cpu_features.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_input_internal.h"
#include "toolkit/pnm_rows_internal.h"

namespace {

// Hands convert(bytes, first, count) the row's samples in runs that lie
// whole in the buffer: what is buffered first, then what each refill brings,
// so that a refill moves no more than part of one sample to the front.
template <typename Convert>
void read_runs(PnmReader& reader, size_t samples, size_t sample_bytes, Convert convert)
{
    for (size_t done = 0; done < samples;) {
        if (reader.end - reader.next < sample_bytes && !pnm_input_fill(reader, sample_bytes))
            pnm_premature_end(reader, reader.next_row);
        const size_t count = std::min(samples - done, (reader.end - reader.next) / sample_bytes);
        convert(reader.buffer.get() + reader.next, done, count);
        reader.next += count * sample_bytes;
        done += count;
    }
}

inline uint32_t big_endian16(const unsigned char* p)
{
    return uint32_t{p[0]} << 8 | p[1];
}

// count 16-bit samples by scale; returns them or-ed together, which is above
// maxval whenever one of them is (and, for a maxval not of the form 2^n - 1,
// may be otherwise: the caller then looks). Every step is one of 16 bits, so
// that the compiler vectorises the loop with eight or sixteen samples to a
// register. The row and the input buffer never overlap, which the compiler
// must be told.
[[gnu::always_inline]] inline uint16_t scale_loop(const unsigned char* __restrict bytes, unsigned char* __restrict to,
                                                  size_t count, PnmScale scale)
{
    // Loaded whole, a sample has its bytes swapped on a little-endian
    // machine. For any sample below 2^(16 - s), as every one up to maxval is,
    // rotating those 16 bits left by 8 + s gives the sample times pre = 2^s:
    // two multiplies by 2^(8 + s), the low and the high half of the product.
    const uint16_t rotate = static_cast<uint16_t>(scale.pre << 8);
    uint16_t seen = 0;
#pragma GCC unroll 2
    for (size_t i = 0; i < count; ++i) {
        uint16_t w;
        std::memcpy(&w, bytes + 2 * i, sizeof w);
        seen |= w;
        uint16_t raised;
        if constexpr (std::endian::native == std::endian::little)
            raised = static_cast<uint16_t>(static_cast<uint16_t>(w * rotate) | ((uint32_t{w} * rotate) >> 16));
        else
            raised = static_cast<uint16_t>(w * scale.pre);
        const uint16_t top = static_cast<uint16_t>((uint32_t{raised} * scale.multiplier) >> 16);
        to[i] = static_cast<unsigned char>(static_cast<uint16_t>(top + scale.offset) >> 8);
    }
    if constexpr (std::endian::native == std::endian::little)
        seen = static_cast<uint16_t>(seen << 8 | seen >> 8);
    return seen;
}

[[gnu::noinline]] uint16_t scale_run(const unsigned char* __restrict bytes, unsigned char* __restrict to, size_t count,
                                     PnmScale scale)
{
    return scale_loop(bytes, to, count, scale);
}

#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
// The same loop for AVX2, sixteen samples to a register: about half the
// instructions of the SSE2 one.
[[gnu::target("avx2"), gnu::noinline]] uint16_t scale_run_avx2(const unsigned char* __restrict bytes,
                                                               unsigned char* __restrict to, size_t count,
                                                               PnmScale scale)
{
    return scale_loop(bytes, to, count, scale);
}
#endif

// count 16-bit samples by scale; their or, as scale_loop returns it.
uint16_t scale_samples(const unsigned char* bytes, unsigned char* to, size_t count, PnmScale scale)
{
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    if (cpu_has_avx2())
        return scale_run_avx2(bytes, to, count, scale);
#endif
    return scale_run(bytes, to, count, scale);
}

size_t row_samples(const PnmReader& reader)
{
    return reader.header.row_samples;
}

// A raw bitmap row: bytes of eight pixels, the high bit first, the last byte
// padded. put(pixel, byte, n) stores the first n samples of byte at pixel;
// n is 8 but for the last byte of a row, so the common call is one of a
// fixed size.
template <typename Put>
void read_bitmap_row(PnmReader& reader, Put put)
{
    const size_t width = static_cast<size_t>(reader.header.width);
    const size_t whole_bytes = width / 8;
    read_runs(reader, (width + 7) / 8, 1, [&](const unsigned char* bytes, size_t first, size_t count) {
        const size_t whole = std::min(count, whole_bytes - std::min(first, whole_bytes));
        for (size_t k = 0; k < whole; ++k)
            put(8 * (first + k), bytes[k], 8);
        for (size_t k = whole; k < count; ++k)
            put(8 * (first + k), bytes[k], width % 8);
    });
}

}  // namespace

const unsigned char* read_raw_sample_row(PnmReader& reader, unsigned char* out, OverLimit& over)
{
    const PnmHeader& header = reader.header;
    const unsigned char* table = reader.table.get();
    if (header.format == RPBM_FORMAT) {
        read_bitmap_row(reader, [&](size_t pixel, unsigned char byte, size_t n) {
            if (n == 8)
                std::memcpy(out + pixel, reader.bitmap_bytes[byte], 8);
            else
                std::memcpy(out + pixel, reader.bitmap_bytes[byte], n);
        });
        return out;
    }
    const size_t samples = row_samples(reader);
    const unsigned maxval = header.maxval;
    if (maxval < 256) {
        if (reader.path == PnmRowPath::Identity) {
            // The file's bytes are the samples: the row is used where it lies.
            if (samples <= PNM_INPUT_BUFFER_SIZE) {
                if (!pnm_input_fill(reader, samples))
                    pnm_premature_end(reader, reader.next_row);
                const unsigned char* row = reader.buffer.get() + reader.next;
                reader.next += samples;
                return row;
            }
            read_runs(reader, samples, 1, [&](const unsigned char* bytes, size_t first, size_t count) {
                std::memcpy(out + first, bytes, count);
            });
            return out;
        }
        read_runs(reader, samples, 1, [&](const unsigned char* bytes, size_t first, size_t count) {
            unsigned char* to = out + first;
            for (size_t i = 0; i < count; ++i) {
                const uint32_t v = bytes[i];
                if (v > maxval) [[unlikely]]
                    over.note(first + i, v);
                to[i] = table[v];
            }
        });
        return out;
    }
    if (reader.path == PnmRowPath::Arithmetic) {
        // The or of the samples only flags the run, which is searched afterwards.
        const PnmScale scale = reader.scale;
        read_runs(reader, samples, 2, [&](const unsigned char* bytes, size_t first, size_t count) {
            if (scale_samples(bytes, out + first, count, scale) > maxval) [[unlikely]]
                for (size_t i = 0; i < count; ++i)
                    if (big_endian16(bytes + 2 * i) > maxval)
                        over.note(first + i, big_endian16(bytes + 2 * i));
        });
        return out;
    }
    read_runs(reader, samples, 2, [&](const unsigned char* bytes, size_t first, size_t count) {
        unsigned char* to = out + first;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t v = big_endian16(bytes + 2 * i);
            if (v > maxval) [[unlikely]]
                over.note(first + i, v);
            to[i] = table[v];
        }
    });
    return out;
}

namespace {

// round((v * a + b * (255 - a)) / 255) with every term at most 255, in 16
// bits: the numerator is a * (v - b) + 255 * b, below 2^16, so the product
// may wrap and the sum still comes out right; then t = numerator + 128 and
// (t + (t >> 8)) >> 8 divides by 255 rounding to nearest, exactly over the
// whole range. base is 255 * b + 128.
[[gnu::always_inline]] inline uint16_t over_255(uint16_t v, uint16_t a, uint16_t b, uint16_t base)
{
    const uint16_t t = static_cast<uint16_t>(a * static_cast<uint16_t>(v - b) + base);
    return static_cast<uint16_t>((t + (t >> 8)) >> 8);
}

// count pixels of maxval 255, colours samples and alpha after them, over the
// background; every step fits 16 bits, so the compiler vectorises the loop.
template <size_t colours>
[[gnu::always_inline]] inline void over_loop(const unsigned char* __restrict bytes, unsigned char* __restrict to,
                                             size_t count, const uint32_t* background)
{
    uint16_t b[colours], base[colours];
    for (size_t c = 0; c < colours; ++c) {
        b[c] = static_cast<uint16_t>(background[c]);
        base[c] = static_cast<uint16_t>(255 * background[c] + 128);
    }
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* pixel = bytes + (colours + 1) * i;
        const uint16_t a = pixel[colours];
        for (size_t c = 0; c < colours; ++c)
            to[colours * i + c] = static_cast<unsigned char>(over_255(pixel[c], a, b[c], base[c]));
    }
}

template <size_t colours>
[[gnu::noinline]] void over_run(const unsigned char* __restrict bytes, unsigned char* __restrict to, size_t count,
                                const uint32_t* background)
{
    over_loop<colours>(bytes, to, count, background);
}

#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
template <size_t colours>
[[gnu::target("avx2"), gnu::noinline]] void over_run_avx2(const unsigned char* __restrict bytes,
                                                          unsigned char* __restrict to, size_t count,
                                                          const uint32_t* background)
{
    over_loop<colours>(bytes, to, count, background);
}
#endif

template <size_t colours>
void over_pixels(const unsigned char* bytes, unsigned char* to, size_t count, const uint32_t* background)
{
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    if (cpu_has_avx2())
        return over_run_avx2<colours>(bytes, to, count, background);
#endif
    over_run<colours>(bytes, to, count, background);
}

inline uint32_t sample_at(const unsigned char* p, size_t bytes)
{
    return bytes == 1 ? p[0] : big_endian16(p);
}

}  // namespace

void read_alpha_sample_row(PnmReader& reader, unsigned char* out, OverLimit& over)
{
    const PnmHeader& header = reader.header;
    const size_t width = static_cast<size_t>(header.width);
    const size_t depth = static_cast<size_t>(header.depth);
    const size_t colours = depth - 1;
    const size_t bytes_per_sample = static_cast<size_t>(header.sample_bytes);
    const size_t pixel_bytes = depth * bytes_per_sample;
    const uint32_t* background = reader.background;
    const uint32_t maxval = header.maxval;
    if (maxval == 255) {
        // No sample can exceed maxval, and the rescale to 8 bits is the identity.
        read_runs(reader, width, pixel_bytes, [&](const unsigned char* bytes, size_t first, size_t count) {
            if (colours == 3)
                over_pixels<3>(bytes, out + 3 * first, count, background);
            else
                over_pixels<1>(bytes, out + first, count, background);
        });
        return;
    }
    const unsigned char* table = reader.table.get();
    read_runs(reader, width, pixel_bytes, [&](const unsigned char* bytes, size_t first, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* pixel = bytes + i * pixel_bytes;
            const size_t at = (first + i) * depth;  // the pixel's first sample, as the file counts them
            const uint32_t alpha = sample_at(pixel + colours * bytes_per_sample, bytes_per_sample);
            // A value above maxval fails the row; kept to maxval meanwhile, the blend stays within the table.
            const uint32_t a = std::min(alpha, maxval);
            for (size_t c = 0; c < colours; ++c) {
                const uint32_t v = sample_at(pixel + c * bytes_per_sample, bytes_per_sample);
                if (v > maxval) [[unlikely]]
                    over.note(at + c, v);
                out[(first + i) * colours + c] = table[pnm_composite(std::min(v, maxval), a, background[c], maxval)];
            }
            if (alpha > maxval) [[unlikely]]
                over.note(at + colours, alpha);
        }
    });
}
