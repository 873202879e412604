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
