#include "compressor/number_reader.h"

#include <cctype>
#include <cerrno>
#include <cstdint>

namespace {

// One character, with a "#" comment standing for the line feed (or EOF)
// that ends it. A comment thus ends a number just as a line feed would.
int read_char(NumberSource& source)
{
    if (source.read_error != 0)
        return EOF;  // no retry: what a later read might bring would follow a gap
    int c = std::getc(source.stream);
    if (c == '#') {
        do {
            c = std::getc(source.stream);
        } while (c != '\n' && c != EOF);
    }
    // errno straight from the failed read; a stream that gives no reason
    // still must not pass for one that ended.
    if (c == EOF && std::ferror(source.stream))
        source.read_error = errno != 0 ? errno : EIO;
    return c;
}

// getc's results (an unsigned char value or EOF) are exactly the domain of
// the <cctype> classifiers, so they need no cast.
bool is_space(int c) { return std::isspace(c) != 0; }
bool is_digit(int c) { return std::isdigit(c) != 0; }

}  // namespace

bool next_file_number(NumberSource& source, int* value, int* terminator)
{
    int c = read_char(source);
    while (is_space(c))
        c = read_char(source);
    if (!is_digit(c)) {
        *terminator = c;
        return false;
    }

    // No overflow test, on purpose: a huge number wraps modulo 2^32 and reads
    // as a signed 32-bit value. Accumulating unsigned keeps the wrap defined.
    uint32_t accumulated = static_cast<uint32_t>(c - '0');
    for (c = read_char(source); is_digit(c); c = read_char(source))
        accumulated = accumulated * 10u + static_cast<uint32_t>(c - '0');
    *value = static_cast<int32_t>(accumulated);
    *terminator = c;
    return true;
}

bool next_scan_number(NumberSource& source, int* value, int* separator)
{
    int c;
    if (!next_file_number(source, value, &c)) {
        *separator = c;
        return false;
    }
    while (is_space(c))
        c = read_char(source);

    if (is_digit(c)) {
        // The digit starts the next number: leave it for the next call.
        if (std::ungetc(c, source.stream) == EOF) {
            // Reporting the digit, not EOF, keeps a caller from taking a lost
            // digit for the clean end of the file.
            *separator = c;
            return false;
        }
        *separator = ' ';
    } else if (c == EOF || c == ';' || c == ':') {
        *separator = c;
    } else {
        // Any one other character (typically a comma) is dropped and reads
        // as white space; a second one is left for the next call to reject.
        *separator = ' ';
    }
    return true;
}
