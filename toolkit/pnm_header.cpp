// The PNM header: a magic number "P1".."P6", then width, height and (except for
// bitmaps) maxval as unsigned decimal numbers. Fields are separated by white
// space and comments ("#" to the end of the line). The raw formats end the
// header with exactly one white-space character, so that a raster starting with
// a byte that looks like white space is still read as data; a comment may come
// just before that character.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "toolkit/messages.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_input_internal.h"

namespace {

// Digits of a header number kept for messages; longer numbers are cut.
constexpr size_t SHOWN_DIGITS = 24;

bool is_separator_start(int c)
{
    return pnm_is_space(c) || c == '#';
}

// Consumes a comment up to, not including, the end of its line.
void skip_comment(PnmInput& input)
{
    ++input.next;
    for (int c = pnm_input_peek(input); c >= 0 && c != '\n' && c != '\r'; c = pnm_input_peek(input))
        ++input.next;
}

void skip_separators(PnmInput& input)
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
void expect_separator(PnmInput& input, const char* after)
{
    int c = pnm_input_peek(input);
    if (c >= 0 && !is_separator_start(c))
        pm_input_error("unexpected character '%s' after the %s in the header", pnm_show_byte(c).text, after);
}

int read_format(PnmInput& input)
{
    int first = pnm_input_peek(input);
    if (first < 0)
        pm_input_error("the input is empty: not a PBM, PGM or PPM file");
    ++input.next;
    int second = pnm_input_peek(input);
    if (first != 'P' || second < '1' || second > '6') {
        pm_input_error("bad magic number '%s%s': not a PBM, PGM or PPM file", pnm_show_byte(first).text,
                 second < 0 ? "" : pnm_show_byte(second).text);
    }
    ++input.next;
    expect_separator(input, "magic number");
    return ('P' << 8) | second;
}

// Reads one field in 1..limit. The value saturates just above limit, so a
// number of any length is reported as out of range rather than wrapped.
unsigned read_field(PnmInput& input, const char* field, unsigned limit)
{
    skip_separators(input);
    int c = pnm_input_peek(input);
    if (c < 0)
        pm_input_error("premature end of file in the header, before the %s", field);
    if (!pnm_is_digit(c))
        pm_input_error("the %s in the header is not an unsigned decimal number: found '%s'", field,
                 pnm_show_byte(c).text);

    char digits[SHOWN_DIGITS + 4] = {};
    size_t shown = 0;
    uint64_t value = 0;
    for (; pnm_is_digit(c); c = pnm_input_peek(input)) {
        value = std::min<uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), uint64_t{limit} + 1);
        if (shown < SHOWN_DIGITS)
            digits[shown++] = static_cast<char>(c);
        else if (shown == SHOWN_DIGITS)
            digits[shown++] = '.', digits[shown++] = '.', digits[shown++] = '.';
        ++input.next;
    }
    if (value < 1 || value > limit)
        pm_input_error("%s %s in the header is out of range 1..%u", field, digits, limit);
    expect_separator(input, field);
    return static_cast<unsigned>(value);
}

bool is_raw(int format)
{
    return format >= RPBM_FORMAT;
}

// The one white-space character between a raw header and its raster. Missing
// data is left for the row reader, which names the row it stopped in.
void skip_raster_delimiter(PnmInput& input)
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

void pnm_readpnminit(FILE* stream, int* width, int* height, unsigned* maxval, int* format_code)
{
    if (stream == nullptr)
        pm_error("pnm_readpnminit: no input stream");
    PnmInput& input = pnm_input_bind(stream);

    int format = read_format(input);
    unsigned w = read_field(input, "width", INT_MAX);
    unsigned h = read_field(input, "height", INT_MAX);
    unsigned m = 1;
    if (format != PBM_FORMAT && format != RPBM_FORMAT)
        m = read_field(input, "maxval", PNM_MAX_MAXVAL);
    if (is_raw(format))
        skip_raster_delimiter(input);

    input.width = static_cast<int>(w);
    input.height = static_cast<int>(h);
    input.maxval = m;
    input.format = format;
    input.next_row = 0;
    input.header_read = true;

    *width = input.width;
    *height = input.height;
    *maxval = m;
    *format_code = format;
}
