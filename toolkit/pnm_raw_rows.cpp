// Raw PNM rows, converted straight out of the input buffer. The loops are
// plain ones over bytes that the compiler may vectorise, except the rescaling
// of 16-bit samples, which also has SSE2 and AVX2 forms; the only branch per
// sample is the maxval check, taken where the layout can exceed maxval.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
#include <immintrin.h>
#endif

#include "toolkit/cpu_features.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_input_internal.h"
#include "toolkit/pnm_rows_internal.h"

namespace {

// Hands convert(bytes, first, count) the row's samples in runs that lie
// whole in the buffer: one run for any row that fits in it.
template <typename Convert>
void read_runs(PnmReader& reader, size_t samples, size_t sample_bytes, Convert convert)
{
    const size_t most = PNM_INPUT_BUFFER_SIZE / sample_bytes;
    for (size_t done = 0; done < samples;) {
        const size_t count = std::min(samples - done, most);
        if (!pnm_input_fill(reader, count * sample_bytes))
            pnm_premature_end(reader, reader.next_row);
        convert(reader.buffer.get() + reader.next, done, count);
        reader.next += count * sample_bytes;
        done += count;
    }
}

inline uint32_t big_endian16(const unsigned char* p)
{
    return uint32_t{p[0]} << 8 | p[1];
}

// count 16-bit samples by scale; true when one is above maxval. The row and
// the input buffer never overlap, which the compiler must be told before it
// vectorises the loop; kept out of line so that it is not lost.
[[gnu::noinline]] bool scale_run(const unsigned char* __restrict bytes, unsigned char* __restrict to, size_t count,
                                 PnmScale scale, uint16_t maxval)
{
    uint16_t highest = 0;
    for (size_t i = 0; i < count; ++i) {
        // A whole 16-bit load and a swap vectorise better than two byte loads.
        uint16_t v;
        std::memcpy(&v, bytes + 2 * i, sizeof v);
        if constexpr (std::endian::native == std::endian::little)
            v = static_cast<uint16_t>(v << 8 | v >> 8);
        highest = std::max(highest, v);
        const uint16_t raised = static_cast<uint16_t>(v * scale.pre);  // wraps only above maxval
        const uint16_t top = static_cast<uint16_t>((uint32_t{raised} * scale.multiplier) >> 16);
        to[i] = static_cast<unsigned char>(static_cast<uint16_t>(top + scale.offset) >> 8);
    }
    return highest > maxval;
}

#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
// 16 samples of scale_run; the largest of them goes into largest.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i scale_sixteen(const unsigned char* from, __m256i swap,
                                                                         __m128i pre_shift, __m256i multiplier,
                                                                         __m256i offset, __m256i& largest)
{
    const __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), swap);
    largest = _mm256_max_epu16(largest, v);
    const __m256i raised = _mm256_sll_epi16(v, pre_shift);  // wraps only above maxval
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(raised, multiplier), offset), 8);
}

// scale_run with AVX2, 32 samples a step, where the processor has it; returns
// how many it did, a multiple of 32, and the largest of them in highest. The
// same 16-bit steps as scale_run, so the same bytes for every input; SSE2
// alone takes about twice the instructions, as it has no byte shuffle for the
// swap and no unsigned 16-bit maximum.
[[gnu::target("avx2")]] size_t scale_run_avx2(const unsigned char* __restrict bytes, unsigned char* __restrict to,
                                              size_t count, PnmScale scale, uint16_t& highest)
{
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                          1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m128i pre_shift = _mm_cvtsi32_si128(std::countr_zero(unsigned{scale.pre}));
    const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(scale.multiplier));
    const __m256i offset = _mm256_set1_epi16(static_cast<short>(scale.offset));
    __m256i largest = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i low = scale_sixteen(bytes + 2 * i, swap, pre_shift, multiplier, offset, largest);
        const __m256i high = scale_sixteen(bytes + 2 * i + 32, swap, pre_shift, multiplier, offset, largest);
        // The pack works within each 128-bit half; the permute puts the quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), packed);
    }
    __m128i most = _mm_max_epu16(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
    most = _mm_max_epu16(most, _mm_srli_si128(most, 8));
    most = _mm_max_epu16(most, _mm_srli_si128(most, 4));
    most = _mm_max_epu16(most, _mm_srli_si128(most, 2));
    highest = static_cast<uint16_t>(_mm_cvtsi128_si32(most));
    return i;
}
#endif

// count 16-bit samples by scale; true when one is above maxval.
bool scale_samples(const unsigned char* bytes, unsigned char* to, size_t count, PnmScale scale, uint16_t maxval)
{
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    if (count >= 32 && std::has_single_bit(unsigned{scale.pre}) && cpu_has_avx2()) {
        uint16_t highest = 0;
        const size_t done = scale_run_avx2(bytes, to, count, scale, highest);
        return scale_run(bytes + 2 * done, to + done, count - done, scale, maxval) || highest > maxval;
    }
#endif
    return scale_run(bytes, to, count, scale, maxval);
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
        // The test in scale_run only flags the run, which is searched afterwards.
        const PnmScale scale = reader.scale;
        read_runs(reader, samples, 2, [&](const unsigned char* bytes, size_t first, size_t count) {
            if (scale_samples(bytes, out + first, count, scale, static_cast<uint16_t>(maxval))) [[unlikely]]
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
