/*
 * Finds where the number ends by hand, then has std::from_chars convert just that range, so a
 * value too large for a long is reported as an error.
 */
#include "toolkit/decimal_number.h"

#include <cctype>
#include <charconv>

DecimalNumber read_decimal(const char* text)
{
    DecimalNumber number;
    number.end = text;

    const char* start = text;
    while (std::isspace(static_cast<unsigned char>(*start)))
        ++start;
    const char* digits = start;
    if (*digits == '+' || *digits == '-')
        ++digits;
    // Here end is still text itself, before any white space that was skipped.
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return number;
    const char* after = digits;
    while (std::isdigit(static_cast<unsigned char>(*after)))
        ++after;

    // from_chars takes a '-' but no '+', so a plus sign is stepped over.
    const char* parse_from = *start == '+' ? digits : start;
    long value = 0;
    const auto [stop, error] = std::from_chars(parse_from, after, value);
    number.found = true;
    number.fits = error == std::errc{} && stop == after;
    number.value = number.fits ? value : 0;
    // A view into the caller's text, valid only while that text lives; it is set even when the
    // value does not fit.
    number.typed = std::string_view(start, static_cast<size_t>(after - start));
    number.end = after;
    return number;
}
