// PNM rows: the reader of each format, then the maxval fault, if any, once
// the row has been read through (bad data later in the row comes first).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "toolkit/pnm.h"
#include "toolkit/pnm_input_internal.h"
#include "toolkit/pnm_rows_internal.h"

namespace {

bool is_plain(int format)
{
    return format == PBM_FORMAT || format == PGM_FORMAT || format == PPM_FORMAT;
}

void check_row_left(const PnmReader& reader, const char* caller)
{
    if (reader.next_row >= reader.header.height)
        pnm_reader_fail(reader, "%s: all %d rows of the image have been read", caller, reader.header.height);
}

void report_over_limit(const PnmReader& reader, const OverLimit& over, unsigned limit)
{
    if (over.index == SIZE_MAX)
        return;
    const size_t column = over.index / static_cast<size_t>(reader.header.depth);
    if (over.value >= PLAIN_SATURATED)
        pnm_reader_fail(reader, "sample value over %u at row %d, column %zu exceeds maxval %u", PNM_MAX_MAXVAL,
                        reader.next_row, column, limit);
    pnm_reader_fail(reader, "sample value %u at row %d, column %zu exceeds maxval %u", over.value, reader.next_row,
                    column, limit);
}

// The PnmScale equal to the table, if there is one: pre brings maxval into the
// top bit, then for the multipliers next to the exact ratio the offsets that
// suit every v form an interval; any offset in it will do.
bool find_scale(const unsigned char* table, unsigned maxval, PnmScale& scale)
{
    if (maxval < 256)
        return false;
    unsigned pre_shift = 0;
    while ((maxval << pre_shift) < 32768)
        ++pre_shift;
    const uint64_t ratio = (uint64_t{255} << 24) / (uint64_t{maxval} << pre_shift);
    for (uint64_t multiplier = ratio > 2 ? ratio - 2 : 1; multiplier <= ratio + 2 && multiplier <= 0xFFFF; ++multiplier) {
        int64_t low = 0, high = INT64_MAX;
        for (uint64_t v = 0; v <= maxval && low <= high; ++v) {
            const int64_t top = static_cast<int64_t>(((v << pre_shift) * multiplier) >> 16);
            low = std::max<int64_t>(low, (int64_t{table[v]} << 8) - top);
            high = std::min<int64_t>(high, ((int64_t{table[v]} + 1) << 8) - top - 1);
        }
        if (low > high || multiplier + static_cast<uint64_t>(low) > 0xFFFF)
            continue;
        scale = {static_cast<uint16_t>(1u << pre_shift), static_cast<uint16_t>(multiplier), static_cast<uint16_t>(low)};
        return true;
    }
    return false;
}

bool is_identity_table(const unsigned char* table, unsigned maxval)
{
    if (maxval != 255)
        return false;
    for (unsigned v = 0; v <= maxval; ++v)
        if (table[v] != v)
            return false;
    return true;
}

}  // namespace

void pnm_reader_build_rescale(PnmReader& reader)
{
    // Entries up to the largest value a row of this format can look up: a
    // byte for raw 8-bit samples and bitmaps, so that a small image neither
    // clears 64 KiB nor spreads the heap over pages it then has to touch.
    const bool byte_values = reader.header.sample_bytes == 1 || reader.header.format == RPBM_FORMAT;
    const size_t looked_up = byte_values ? 256 : PNM_TABLE_SIZE;
    if (reader.table_size < looked_up) {
        reader.table = std::make_unique_for_overwrite<unsigned char[]>(looked_up);
        reader.table_size = looked_up;
    }
    unsigned char* table = reader.table.get();
    // round(v * 255 / maxval); below 2^24 for every maxval up to 65535.
    const uint32_t maxval = reader.header.maxval;
    for (uint32_t v = 0; v <= maxval; ++v)
        table[v] = static_cast<unsigned char>((v * 255 + maxval / 2) / maxval);
    if (maxval + 1 < looked_up)
        std::memset(table + maxval + 1, 0, looked_up - (maxval + 1));

    reader.path = PnmRowPath::Lookup;
    if (is_identity_table(table, reader.header.maxval))
        reader.path = PnmRowPath::Identity;
    else if (!is_plain(reader.header.format) && find_scale(table, reader.header.maxval, reader.scale))
        reader.path = PnmRowPath::Arithmetic;
    // A set bit is black, sample 0. Only raw bitmaps read through this
    // table, and its 2,048 entries cost a small image of another kind.
    if (reader.header.format != RPBM_FORMAT)
        return;
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned bit = 0; bit < 8; ++bit)
            reader.bitmap_bytes[byte][bit] = table[((byte >> (7 - bit)) & 1u) ^ 1u];
}

namespace {

// The held rows are let go once every one has been handed over, at the
// next read (the last may still be in use until then).
void release_held(PnmReader& reader)
{
    if (!reader.held.empty() && reader.next_row >= reader.held_end)
        std::vector<unsigned char>().swap(reader.held);
}

// The held row next_row, or nullptr when it is not held; the fault met after
// the held rows is thrown at its row.
const unsigned char* held_row(PnmReader& reader)
{
    release_held(reader);
    if (reader.next_row < reader.held_end)
        return reader.held.data() + static_cast<size_t>(reader.next_row++ - reader.held_first) * reader.header.row_samples;
    if (reader.held_fault && reader.next_row == reader.held_end)
        throw Failure(*reader.held_fault);
    return nullptr;
}

const unsigned char* read_sample_row(PnmReader& reader, unsigned char* out)
{
    if (const unsigned char* row = held_row(reader))
        return row;
    check_row_left(reader, "pnm_read_sample_row");
    OverLimit over;
    const unsigned char* row = out;
    if (is_plain(reader.header.format))
        read_plain_sample_row(reader, out, over);
    else if (reader.header.alpha)
        read_alpha_sample_row(reader, out, over);
    else
        row = read_raw_sample_row(reader, out, over);
    report_over_limit(reader, over, reader.header.maxval);
    ++reader.next_row;
    return row;
}

void read_sample_rows(PnmReader& reader, unsigned char* out, int rows)
{
    const PnmHeader& header = reader.header;
    const size_t row_size = header.row_samples;
    for (; rows > 0 && reader.next_row < reader.held_end; --rows, out += row_size)
        std::memcpy(out, held_row(reader), row_size);
    if (rows == 0)
        return;
    held_row(reader);  // none is left: lets them go, or throws the fault met after them
    const bool bytes_are_samples =
        reader.path == PnmRowPath::Identity &&
        (header.format == RPGM_FORMAT || header.format == RPPM_FORMAT || (header.format == PAM_FORMAT && !header.alpha));
    if (bytes_are_samples && rows <= header.height - reader.next_row) {
        const size_t wanted = static_cast<size_t>(rows) * row_size;
        const size_t got = pnm_input_take(reader, out, wanted);
        reader.next_row += static_cast<int>(got / row_size);
        if (got < wanted)
            pnm_premature_end(reader, reader.next_row);
        return;
    }
    for (int r = 0; r < rows; ++r) {
        unsigned char* to = out + static_cast<size_t>(r) * row_size;
        const unsigned char* row = read_sample_row(reader, to);
        if (row != to)
            std::memcpy(to, row, row_size);
    }
}

}  // namespace

const unsigned char* pnm_read_sample_row(PnmReader& reader, unsigned char* out, PnmFault* fault)
{
    try {
        return read_sample_row(reader, out);
    } catch (PnmFault& met) {
        *fault = std::move(met);
        return nullptr;
    }
}

std::optional<PnmFault> pnm_read_sample_rows(PnmReader& reader, unsigned char* out, int rows)
{
    try {
        read_sample_rows(reader, out, rows);
    } catch (PnmFault& fault) {
        return std::move(fault);
    }
    return std::nullopt;
}

int pnm_hold_rows(PnmReader& reader, int rows)
{
    if (reader.next_row < reader.held_end || reader.held_fault)
        return 0;  // rows are held already
    release_held(reader);
    const int first = reader.next_row;
    rows = std::clamp(rows, 0, reader.header.height - first);
    std::vector<unsigned char> held(static_cast<size_t>(rows) * reader.header.row_samples);
    std::optional<Failure> fault = pnm_read_sample_rows(reader, held.data(), rows);
    const int got = reader.next_row - first;
    held.resize(static_cast<size_t>(got) * reader.header.row_samples);
    reader.held = std::move(held);
    reader.held_first = first;
    reader.held_end = reader.next_row;
    reader.held_fault = std::move(fault);
    reader.next_row = first;
    return got;
}
