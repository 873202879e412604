/*
 * Escapes text for a regular expression, character by character: a.b becomes a\.b.
 */
#include "support/death_message.h"

#include <cstring>

std::string literal_regex(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c))
            out += '\\';
        out += c;
    }
    return out;
}
