// Raw PNM rows, converted straight out of the input buffer. Every loop is a
// plain one over bytes that the compiler may vectorise; the only branch per
// sample is the maxval check, taken where the layout can exceed maxval.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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

size_t row_samples(const PnmReader& reader)
{
    return static_cast<size_t>(reader.header.width) * static_cast<size_t>(pnm_components(reader.header.format));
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
            if (scale_run(bytes, out + first, count, scale, static_cast<uint16_t>(maxval))) [[unlikely]]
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

void read_raw_value_row(PnmReader& reader, uint32_t* out, unsigned limit, OverLimit& over)
{
    if (reader.header.format == RPBM_FORMAT) {
        read_bitmap_row(reader, [&](size_t pixel, unsigned char byte, size_t n) {
            for (size_t b = 0; b < n; ++b)
                out[pixel + b] = ((byte >> (7 - b)) & 1u) ^ 1u;  // a set bit is black
        });
        if (limit < 1)
            for (size_t x = 0; x < static_cast<size_t>(reader.header.width); ++x)
                if (out[x] > limit)
                    over.note(x, out[x]);
        return;
    }
    const size_t sample_bytes = reader.header.maxval > 255 ? 2 : 1;
    const uint32_t largest = sample_bytes == 1 ? 255 : 65535;
    read_runs(reader, row_samples(reader), sample_bytes, [&](const unsigned char* bytes, size_t first, size_t count) {
        uint32_t* to = out + first;
        for (size_t i = 0; i < count; ++i)
            to[i] = sample_bytes == 1 ? bytes[i] : big_endian16(bytes + 2 * i);
        if (limit < largest)
            for (size_t i = 0; i < count; ++i)
                if (to[i] > limit) [[unlikely]]
                    over.note(first + i, to[i]);
    });
}
