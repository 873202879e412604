// The PNM header: a magic number "P1".."P6", then width, height and (except for
// bitmaps) maxval as unsigned decimal numbers. Fields are separated by white
// space and comments ("#" to the end of the line). The raw formats end the
// header with exactly one white-space character, so that a raster starting with
// a byte that looks like white space is still read as data; a comment may come
// just before that character.
//
// PAM ("P7") has a header of lines instead: a field name and its value on
// each ("WIDTH 3"), comment lines, and "ENDHDR" last; the raster starts after
// that line's end.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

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
        pnm_reader_fail(input, "the input is empty: not a PBM, PGM, PPM or PAM file");
    ++input.next;
    int second = pnm_input_peek(input);
    if (first != 'P' || second < '1' || second > '7') {
        pnm_reader_fail(input, "bad magic number '%s%s': not a PBM, PGM, PPM or PAM file", pnm_show_byte(first).text,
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

// ---- PAM ----

// The most of a field name (for its message) and of a tuple type (to match
// against the known ones) that is kept.
constexpr size_t PAM_NAME_LIMIT = 32;
constexpr size_t PAM_TUPLE_TYPE_LIMIT = 256;
// Grey, grey and alpha, colour, colour and alpha: what a JPEG can be made of.
constexpr unsigned PAM_MAX_DEPTH = 4;

struct PamFields {
    unsigned width = 0, height = 0, depth = 0, maxval = 0;
    bool tuple_type_given = false;
    bool tuple_type_cut = false;  // longer than kept: no known type
    std::string tuple_type;
};

bool is_line_space(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

void skip_line_spaces(PnmReader& input)
{
    while (is_line_space(pnm_input_peek(input)))
        ++input.next;
}

// What may follow a field on its line: spaces and a comment, then the end
// of the line, consumed. The end of the data is left for the next line to report.
void finish_line(PnmReader& input, const char* after)
{
    skip_line_spaces(input);
    int c = pnm_input_peek(input);
    if (c == '#') {
        skip_comment(input);
        c = pnm_input_peek(input);
    }
    if (c == '\n')
        ++input.next;
    else if (c >= 0)
        pnm_reader_fail(input, "unexpected character '%s' after the %s in the header", pnm_show_byte(c).text, after);
}

// The field name at the start of a line, as far as white space or a comment.
// A NUL byte is part of it, so that its message shows the whole name.
std::string read_field_name(PnmReader& input)
{
    std::string name;
    for (int c = pnm_input_peek(input); c >= 0 && !is_separator_start(c); c = pnm_input_peek(input)) {
        if (name.size() < PAM_NAME_LIMIT)
            name += static_cast<char>(c);
        ++input.next;
    }
    return name;
}

std::string shown_text(const std::string& text)
{
    std::string shown;
    for (const char c : text)
        shown += pnm_show_byte(static_cast<unsigned char>(c)).text;
    return shown;
}

void read_pam_number(PnmReader& input, const char* field, unsigned limit, unsigned& value)
{
    if (value != 0)
        pnm_reader_fail(input, "%s is given twice in the PAM header", field);
    skip_line_spaces(input);
    const int c = pnm_input_peek(input);
    if (c < 0)
        pnm_reader_fail(input, "premature end of file in the PAM header, before ENDHDR");
    if (c == '\n' || c == '#')
        pnm_reader_fail(input, "%s in the PAM header has no value", field);
    value = read_field(input, field, limit);
    finish_line(input, field);
}

// The rest of the line, its white space at either end dropped; lines join
// with one space between them. Past PAM_TUPLE_TYPE_LIMIT bytes the text is
// no longer kept, and matches no known type, as the whole of it would not.
void read_tuple_type(PnmReader& input, PamFields& fields)
{
    skip_line_spaces(input);
    std::string& text = fields.tuple_type;
    if (fields.tuple_type_given) {
        if (text.size() >= PAM_TUPLE_TYPE_LIMIT)
            fields.tuple_type_cut = true;
        else
            text += ' ';
    }
    size_t spaces = 0;  // white space not yet known to be inside the text rather than at its end
    for (int c = pnm_input_peek(input); c >= 0 && c != '\n'; c = pnm_input_peek(input)) {
        ++input.next;
        if (is_line_space(c)) {
            spaces = std::min(spaces + 1, PAM_TUPLE_TYPE_LIMIT + 1);
            continue;
        }
        if (fields.tuple_type_cut || text.size() + spaces + 1 > PAM_TUPLE_TYPE_LIMIT) {
            fields.tuple_type_cut = true;
            continue;
        }
        text.append(spaces, ' ');
        spaces = 0;
        text += static_cast<char>(c);
    }
    if (pnm_input_peek(input) == '\n')
        ++input.next;
    fields.tuple_type_given = true;
}

PamFields read_pam_fields(PnmReader& input)
{
    PamFields fields;
    for (;;) {
        skip_separators(input);
        if (pnm_input_peek(input) < 0)
            pnm_reader_fail(input, "premature end of file in the PAM header, before ENDHDR");
        const std::string name = read_field_name(input);
        if (name != "ENDHDR" && pnm_input_peek(input) < 0)
            pnm_reader_fail(input, "premature end of file in the PAM header, before ENDHDR");
        if (name == "ENDHDR") {
            finish_line(input, "ENDHDR");
            return fields;
        }
        if (name == "WIDTH")
            read_pam_number(input, "WIDTH", PNM_MAX_WIDTH, fields.width);
        else if (name == "HEIGHT")
            read_pam_number(input, "HEIGHT", PNM_MAX_HEIGHT, fields.height);
        else if (name == "DEPTH")
            read_pam_number(input, "DEPTH", PAM_MAX_DEPTH, fields.depth);
        else if (name == "MAXVAL")
            read_pam_number(input, "MAXVAL", PNM_MAX_MAXVAL, fields.maxval);
        else if (name == "TUPLTYPE")
            read_tuple_type(input, fields);
        else
            pnm_reader_fail(input, "unknown field '%s' in the PAM header", shown_text(name).c_str());
    }
}

struct PamTupleType {
    const char* name;
    unsigned depth;
    bool bitmap;  // maxval 1 only
};

constexpr PamTupleType pam_tuple_types[] = {
    {"BLACKANDWHITE", 1, true},         {"GRAYSCALE", 1, false},       {"RGB", 3, false},
    {"BLACKANDWHITE_ALPHA", 2, true},   {"GRAYSCALE_ALPHA", 2, false}, {"RGB_ALPHA", 4, false},
};

// Checks the fields against each other; a tuple type not known leaves the
// depth to say what the samples are.
void check_pam_fields(PnmReader& input, const PamFields& fields)
{
    const char* const names[] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    const unsigned values[] = {fields.width, fields.height, fields.depth, fields.maxval};
    for (size_t i = 0; i < 4; ++i)
        if (values[i] == 0)
            pnm_reader_fail(input, "the PAM header has no %s", names[i]);
    for (const PamTupleType& known : pam_tuple_types) {
        if (fields.tuple_type_cut || fields.tuple_type != known.name)
            continue;
        if (fields.depth != known.depth)
            pnm_reader_fail(input, "DEPTH %u in the header does not suit TUPLTYPE %s, which has depth %u",
                            fields.depth, known.name, known.depth);
        if (known.bitmap && fields.maxval != 1)
            pnm_reader_fail(input, "MAXVAL %u in the header does not suit TUPLTYPE %s, which has maxval 1",
                            fields.maxval, known.name);
        return;
    }
}

}  // namespace

uint32_t pnm_background_at(unsigned c, unsigned maxval)
{
    return (c * maxval + 127) / 255;
}

unsigned pnm_background_grey(const PnmBackground& background)
{
    return (299u * background.red + 587u * background.green + 114u * background.blue + 500) / 1000;
}

namespace {

void set_background(PnmReader& input, const PnmBackground& background)
{
    const unsigned maxval = input.header.maxval;
    if (input.header.components == 1) {
        input.background[0] = pnm_background_at(pnm_background_grey(background), maxval);
    } else {
        input.background[0] = pnm_background_at(background.red, maxval);
        input.background[1] = pnm_background_at(background.green, maxval);
        input.background[2] = pnm_background_at(background.blue, maxval);
    }
}

void read_pam_header(PnmReader& input, const PnmBackground& background)
{
    const PamFields fields = read_pam_fields(input);
    check_pam_fields(input, fields);
    PnmHeader& header = input.header;
    header = {static_cast<int>(fields.width), static_cast<int>(fields.height), fields.maxval, PAM_FORMAT};
    header.depth = static_cast<int>(fields.depth);
    header.alpha = fields.depth % 2 == 0;
    header.components = fields.depth >= 3 ? 3 : 1;
    header.sample_bytes = fields.maxval > 255 ? 2 : 1;
    header.row_samples = size_t{fields.width} * static_cast<size_t>(header.components);
    header.raw_row_bytes = size_t{fields.width} * fields.depth * static_cast<size_t>(header.sample_bytes);
    set_background(input, background);
    pnm_reader_build_rescale(input);
}

void read_header(PnmReader& input, FILE* stream, const PnmBackground& background)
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
    std::vector<unsigned char>().swap(input.held);
    input.held_first = input.held_end = 0;
    input.held_fault.reset();
    std::fill(std::begin(input.background), std::end(input.background), 0u);

    const int format = read_format(input);
    if (format == PAM_FORMAT) {
        read_pam_header(input, background);
        return;
    }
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
    header.depth = header.components;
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

std::optional<PnmFault> pnm_reader_open(PnmReader& input, FILE* stream, const PnmBackground& background)
{
    try {
        read_header(input, stream, background);
    } catch (PnmFault& fault) {
        return std::move(fault);
    }
    return std::nullopt;
}
