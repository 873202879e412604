// PNM rows. Raw rows are widened straight out of the input buffer, a run of
// whole pixels at a time; plain rows are scanned out of it eight bytes at a time.
// Either way the row is then checked against maxval in one pass, since the
// caller indexes a table of maxval + 1 entries with every sample.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "toolkit/messages.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_input_internal.h"

namespace {

// Plain numbers stop growing here: it exceeds every maxval, so a number of any
// length is reported instead of wrapped.
constexpr uint32_t PLAIN_SATURATED = PNM_MAX_MAXVAL + 1;

// No real row comes near this (INT_MAX pixels of 12 bytes take less); it keeps
// a nonsense request away from malloc, which a sanitizer would abort on.
constexpr uint64_t MAX_ROW_BYTES = std::min<uint64_t>(uint64_t{1} << 35, SIZE_MAX);

[[noreturn]] void premature_end(int row)
{
    pm_error("premature end of file in row %d", row);
}

// Raw rows.

using Widen = void (*)(const unsigned char* bytes, ToolkitPixel* pixels, size_t count);

void widen_grey8(const unsigned char* bytes, ToolkitPixel* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = bytes[i];
        pixels[i] = {v, v, v};
    }
}

void widen_grey16(const unsigned char* bytes, ToolkitPixel* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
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
            premature_end(row_number);
        size_t count = std::min(width - done, (input.end - input.next) / pixel_bytes);
        widen(input.buffer + input.next, row + done, count);
        input.next += count * pixel_bytes;
        done += count;
    }
}

void read_raw_bitmap_row(PnmInput& input, ToolkitPixel* row, size_t width, int row_number)
{
    // Rows start on a byte boundary: the bits padding the last byte are skipped.
    for (size_t done = 0; done < width;) {
        if (!pnm_input_fill(input, 1))
            premature_end(row_number);
        size_t bytes = std::min((width - done + 7) / 8, input.end - input.next);
        size_t count = std::min(width - done, bytes * 8);
        const unsigned char* bits = input.buffer + input.next;
        ToolkitPixel* pixels = row + done;
        for (size_t i = 0; i < count; ++i) {
            uint32_t v = ((bits[i >> 3] >> (7 - (i & 7))) & 1u) ^ 1u;  // a set bit is black
            pixels[i] = {v, v, v};
        }
        input.next += bytes;
        done += count;
    }
}

// Plain rows.

enum CharClass : unsigned char { OTHER, DIGIT, SPACE };

constexpr std::array<unsigned char, 256> CHAR_CLASS = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = DIGIT;
    for (int c : {' ', '\t', '\n', '\r', '\v', '\f'})
        classes[c] = SPACE;
    return classes;
}();

// Plain numbers are parsed eight bytes at a time, so that numbers of varying
// length cost no mispredicted branches. A word holds the next eight bytes,
// the first one lowest.
uint64_t word_at(const unsigned char* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

// The high bit set in each byte below '0'. Exact for the first such byte; the
// borrow it causes may flag later bytes too, which a search for the end of a
// number never looks at.
uint64_t bytes_below_zero(uint64_t word)
{
    return (word - 0x3030303030303030) & ~word & 0x8080808080808080;
}

// The high bit set in each byte above '9', 0x80 and up included.
uint64_t bytes_above_nine(uint64_t word)
{
    return (((word & 0x7f7f7f7f7f7f7f7f) + 0x4646464646464646) | word) & 0x8080808080808080;
}

// The value of the first count (1..8) bytes of word, all digits.
uint32_t digits_value(uint64_t word, unsigned count)
{
    // Shifting the digits to the top fills the low bytes with zero digits, and
    // the borrows from the bytes after the number drop out at the top.
    uint64_t digits = (word - 0x3030303030303030) << (8 * (8 - count));
    digits = digits * 10 + (digits >> 8);
    digits = (((digits & 0x000000ff000000ff) * (100 + (1000000ull << 32))) +
              (((digits >> 16) & 0x000000ff000000ff) * (1 + (10000ull << 32)))) >>
             32;
    return static_cast<uint32_t>(digits);
}

constexpr uint64_t POWERS_OF_TEN[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Works on its own copies of the buffer positions, which the compiler keeps in
// registers through a row; finish() hands them back. Relies on the zero guard
// after the data (see PnmInput). The rare paths stay out of line so that the
// per-sample path inlines into the row loop.
struct PlainScanner {
    PnmInput& input;
    const unsigned char* at;
    const unsigned char* end;
    int row;

    PlainScanner(PnmInput& source, int row_number)
        : input(source), at(source.buffer + source.next), end(source.buffer + source.end), row(row_number)
    {
    }

    // Called only with the buffer used up; false at the end of the data.
    [[gnu::noinline]] bool refill()
    {
        input.next = input.end;
        if (!pnm_input_fill(input, 1))
            return false;
        at = input.buffer + input.next;
        end = input.buffer + input.end;
        return true;
    }

    [[gnu::noinline]] void skip_comment()
    {
        for (;;) {
            while (at != end && *at != '\n' && *at != '\r')
                ++at;
            if (at != end || !refill())
                return;
        }
    }

    // At a byte that is neither a digit nor white space.
    [[gnu::noinline]] void skip_other(size_t column)
    {
        if (*at == '#')
            skip_comment();
        else if (at != end)
            pm_error("unexpected character '%s' in the plain data at row %d, column %zu",
                     pnm_show_byte(*at).text, row, column);
        else if (!refill())
            premature_end(row);
    }

    // Leaves at on the first digit of the next sample.
    [[gnu::always_inline]] void skip_separators(size_t column)
    {
        for (;;) {
            unsigned char kind = CHAR_CLASS[*at];
            if (kind == DIGIT)
                return;
            if (kind == SPACE)
                ++at;
            else
                skip_other(column);
        }
    }

    [[gnu::always_inline]] uint32_t number(size_t column)
    {
        skip_separators(column);
        uint64_t word = word_at(at);
        // Only the cheaper test decides where the number ends, which keeps the
        // chain from one sample to the next short; the other one confirms it.
        unsigned count = static_cast<unsigned>(std::countr_zero(bytes_below_zero(word))) / 8;
        if (count == 8 || (bytes_above_nine(word) & ((uint64_t{1} << (8 * count)) - 1)) ||
            at + count == end) [[unlikely]]
            return long_number();
        at += count;
        return digits_value(word, count);
    }

    // Any number: longer than eight digits, split by the end of the buffer, or
    // ended by a byte above '9'.
    [[gnu::noinline]] uint32_t long_number()
    {
        uint64_t value = 0;
        for (;;) {
            uint64_t word = word_at(at);
            // The first flagged byte is exact in both tests, so the first of either is.
            unsigned count = static_cast<unsigned>(std::countr_zero(bytes_below_zero(word) | bytes_above_nine(word))) / 8;
            if (count > 0)
                value = std::min<uint64_t>(value * POWERS_OF_TEN[count] + digits_value(word, count), PLAIN_SATURATED);
            at += count;
            if (at == end) {
                if (!refill())
                    return static_cast<uint32_t>(value);
            } else if (count < 8) {
                return static_cast<uint32_t>(value);
            }
        }
    }

    // Plain bitmap samples are single digits, with or without space between them.
    [[gnu::always_inline]] uint32_t bit(size_t column)
    {
        skip_separators(column);
        unsigned char c = *at;
        if (c > '1')
            pm_error("bad digit '%c' in the plain PBM data at row %d, column %zu: only 0 and 1 are allowed", c,
                     row, column);
        ++at;
        return static_cast<uint32_t>(c - '0') ^ 1u;  // 1 is black
    }

    void finish() { input.next = static_cast<size_t>(at - input.buffer); }
};

template <bool bitmap>
void read_plain_grey_row(PnmInput& input, ToolkitPixel* row, size_t width, int row_number)
{
    PlainScanner scan(input, row_number);
    for (size_t x = 0; x < width; ++x) {
        uint32_t v = bitmap ? scan.bit(x) : scan.number(x);
        row[x] = {v, v, v};
    }
    scan.finish();
}

void read_plain_rgb_row(PnmInput& input, ToolkitPixel* row, size_t width, int row_number)
{
    PlainScanner scan(input, row_number);
    for (size_t x = 0; x < width; ++x) {
        row[x].r = scan.number(x);
        row[x].g = scan.number(x);
        row[x].b = scan.number(x);
    }
    scan.finish();
}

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

uint32_t largest_sample(const ToolkitPixel* row, size_t width)
{
    uint32_t largest = 0;
    for (size_t x = 0; x < width; ++x)
        largest = std::max(largest, std::max(row[x].r, std::max(row[x].g, row[x].b)));
    return largest;
}

[[noreturn]] void report_sample_above_maxval(const ToolkitPixel* row, unsigned maxval, int row_number)
{
    for (size_t x = 0;; ++x) {
        for (uint32_t v : {row[x].r, row[x].g, row[x].b}) {
            if (v <= maxval)
                continue;
            if (v >= PLAIN_SATURATED)
                pm_error("sample value over %u at row %d, column %zu exceeds maxval %u", PNM_MAX_MAXVAL,
                         row_number, x, maxval);
            pm_error("sample value %u at row %d, column %zu exceeds maxval %u", v, row_number, x, maxval);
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
        read_plain_grey_row<true>(*input, row, w, row_number);
        break;
    case PGM_FORMAT:
        read_plain_grey_row<false>(*input, row, w, row_number);
        break;
    case PPM_FORMAT:
        read_plain_rgb_row(*input, row, w, row_number);
        break;
    case RPBM_FORMAT:
        read_raw_bitmap_row(*input, row, w, row_number);
        break;
    case RPGM_FORMAT:
        read_raw_row(*input, row, w, sample_bytes, sample_bytes == 1 ? widen_grey8 : widen_grey16, row_number);
        break;
    case RPPM_FORMAT:
        read_raw_row(*input, row, w, 3 * sample_bytes, sample_bytes == 1 ? widen_rgb8 : widen_rgb16, row_number);
        break;
    }
    // maxval is the caller's: its table is what an oversized sample would overrun.
    if (maxval < largest_storable(format_code, input->maxval) && largest_sample(row, w) > maxval)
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
