// The PNM header: a magic number "P1".."P6", then width, height and (except for
// bitmaps) maxval as unsigned decimal numbers. Fields are separated by white
// space and comments ("#" to the end of the line). The raw formats end the
// header with exactly one white-space character, so that a raster starting with
// a byte that looks like white space is still read as data; a comment may come
// just before that character.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "toolkit/pnm.h"
#include "toolkit/pnm_input_internal.h"
#include "toolkit/pnm_reader.h"
#include "toolkit/pnm_rows_internal.h"

namespace {

// Digits of a header number kept for messages; longer numbers are cut.
constexpr size_t SHOWN_DIGITS = 24;

bool is_separator_start(int c)
{
    return pnm_is_space(c) || c == '#';
}

// Consumes a comment up to, not including, the end of its line.
void skip_comment(PnmReader& input)
{
    ++input.next;
    for (int c = pnm_input_peek(input); c >= 0 && c != '\n' && c != '\r'; c = pnm_input_peek(input))
        ++input.next;
}

void skip_separators(PnmReader& input)
{
    for (;;) {
        int c = pnm_input_peek(input);
        if (pnm_is_space(c))
            ++input.next;
        else if (c == '#')
            skip_comment(input);
        else
            return;
    }
}

// Fields run into each other without a separator ("P63" or "12x") only in a
// damaged file, so that is refused rather than guessed at.
void expect_separator(PnmReader& input, const char* after)
{
    int c = pnm_input_peek(input);
    if (c >= 0 && !is_separator_start(c))
        pnm_reader_fail(input, "unexpected character '%s' after the %s in the header", pnm_show_byte(c).text, after);
}

int read_format(PnmReader& input)
{
    int first = pnm_input_peek(input);
    if (first < 0)
        pnm_reader_fail(input, "the input is empty: not a PBM, PGM or PPM file");
    ++input.next;
    int second = pnm_input_peek(input);
    if (first != 'P' || second < '1' || second > '6') {
        pnm_reader_fail(input, "bad magic number '%s%s': not a PBM, PGM or PPM file", pnm_show_byte(first).text,
                 second < 0 ? "" : pnm_show_byte(second).text);
    }
    ++input.next;
    expect_separator(input, "magic number");
    return ('P' << 8) | second;
}

// Reads one field in 1..limit. Once the digits have passed limit, only those
// already buffered are taken, for the message, and no more than it shows: a
// stream of digits without end fails at once.
unsigned read_field(PnmReader& input, const char* field, unsigned limit)
{
    skip_separators(input);
    int c = pnm_input_peek(input);
    if (c < 0)
        pnm_reader_fail(input, "premature end of file in the header, before the %s", field);
    if (!pnm_is_digit(c))
        pnm_reader_fail(input, "the %s in the header is not an unsigned decimal number: found '%s'", field,
                        pnm_show_byte(c).text);

    char digits[SHOWN_DIGITS + 4] = {};
    size_t count = 0;  // digits taken; the first SHOWN_DIGITS are kept
    uint64_t value = 0;
    for (;;) {
        value = std::min<uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), uint64_t{limit} + 1);
        if (count < SHOWN_DIGITS)
            digits[count] = static_cast<char>(c);
        ++count;
        ++input.next;
        if (value > limit) {
            while (count <= SHOWN_DIGITS && input.next < input.end && pnm_is_digit(input.buffer[input.next])) {
                if (count < SHOWN_DIGITS)
                    digits[count] = static_cast<char>(input.buffer[input.next]);
                ++count;
                ++input.next;
            }
            if (count > SHOWN_DIGITS || (input.next == input.end && !input.drained))
                std::strcat(digits, "...");
            break;
        }
        c = pnm_input_peek(input);
        if (!pnm_is_digit(c))
            break;
    }
    if (value < 1 || value > limit)
        pnm_reader_fail(input, "%s %s in the header is out of range 1..%u", field, digits, limit);
    expect_separator(input, field);
    return static_cast<unsigned>(value);
}

int components_of(int format)
{
    return format == PPM_FORMAT || format == RPPM_FORMAT ? 3 : 1;
}

bool is_raw(int format)
{
    return format >= RPBM_FORMAT;
}

// The one white-space character between a raw header and its raster. Missing
// data is left for the row reader, which names the row it stopped in.
void skip_raster_delimiter(PnmReader& input)
{
    int c = pnm_input_peek(input);
    if (c == '#') {
        skip_comment(input);
        c = pnm_input_peek(input);
    }
    if (c >= 0)
        ++input.next;
}

}  // namespace

namespace {

void read_header(PnmReader& input, FILE* stream)
{
    input.stream = stream;
    input.descriptor = stream ? fileno(stream) : -1;
    // Not zeroed: every fill zeroes the guard after the data, and a small
    // image would otherwise pay for clearing the whole 256 KiB.
    if (!input.buffer)
        input.buffer = std::make_unique_for_overwrite<unsigned char[]>(PNM_INPUT_BUFFER_SIZE + PNM_INPUT_GUARD_SIZE);
    input.next = 0;
    input.end = 0;
    input.drained = false;
    input.read_size = PNM_FIRST_READ_SIZE;
    std::memset(input.buffer.get(), 0, PNM_INPUT_GUARD_SIZE);
    input.header = PnmHeader{};
    input.next_row = 0;

    const int format = read_format(input);
    const unsigned width = read_field(input, "width", PNM_MAX_WIDTH);
    const unsigned height = read_field(input, "height", PNM_MAX_HEIGHT);
    unsigned maxval = 1;
    if (format != PBM_FORMAT && format != RPBM_FORMAT)
        maxval = read_field(input, "maxval", PNM_MAX_MAXVAL);
    if (is_raw(format))
        skip_raster_delimiter(input);

    PnmHeader& header = input.header;
    header = {static_cast<int>(width), static_cast<int>(height), maxval, format};
    header.components = components_of(format);
    header.plain = !is_raw(format);
    header.row_samples = size_t{width} * static_cast<size_t>(header.components);
    if (format == RPBM_FORMAT) {
        header.raw_row_bytes = (size_t{width} + 7) / 8;
    } else if (is_raw(format)) {
        header.sample_bytes = maxval > 255 ? 2 : 1;
        header.raw_row_bytes = header.row_samples * static_cast<size_t>(header.sample_bytes);
    }
    pnm_reader_build_rescale(input);
}

}  // namespace

std::optional<PnmFault> pnm_reader_open(PnmReader& input, FILE* stream)
{
    try {
        read_header(input, stream);
    } catch (PnmFault& fault) {
        return std::move(fault);
    }
    return std::nullopt;
}
