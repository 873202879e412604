/*
 * Escapes a name byte by byte into a new string; the quoted form wraps that result, so its own
 * quotes are never escaped.
 */
#include "toolkit/shown_name.h"

#include <cstdio>

std::string pm_shown_name(std::string_view name)
{
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the 0x20 test;
        // unsigned, UTF-8 passes unescaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            char escaped[8];
            // Byte 0x1B gives \x1B: four characters and the terminator, five of the eight.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

std::string pm_quoted_name(std::string_view name)
{
    std::string quoted = pm_shown_name(name);
    quoted.insert(quoted.begin(), '\'');
    quoted += '\'';
    return quoted;
}
