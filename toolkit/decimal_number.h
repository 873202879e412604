// Decimal numbers inside option values, read with the grammar of the C
// library's "%ld" conversion but with overflow detected.
#pragma once

#include <string_view>

struct DecimalNumber {
    bool found = false;      // false: no digit where the number should start
    bool fits = false;       // the value fits a long; false when found but too large
    long value = 0;          // meaningful only when found and fits
    std::string_view typed;  // the sign and digits as written, for messages
    const char* end = nullptr;  // the character after the digits, or text when not found
};

// Reads leading white space (isspace), an optional '+' or '-', and one or more
// decimal digits from text. Nothing after the digits is looked at.
DecimalNumber read_decimal(const char* text);
