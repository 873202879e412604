/*
 * Checks and produces UTF-8, and decodes base64, with plain bit arithmetic. The checker walks the
 * text one character at a time, taking the length from the lead byte, and stops at the first
 * character that breaks a rule. The encoder is its inverse for a single code point. The base64
 * decoder turns each group of four digits into 24 bits and then up to three bytes.
 */
#include "support/utf8_check.h"

std::optional<size_t> first_invalid_utf8(std::string_view text)
{
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t length;
        unsigned code;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return at;  // a continuation byte first, or F8 to FF
        }
        // Tested before the continuation bytes are read; a character cut off by the end is
        // reported at its lead byte.
        if (at + length > text.size())
            return at;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xC0) != 0x80)
                return at;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            code = code << 6 | (next & 0x3F);
        }
        // The smallest code that needs each length, indexed by length. C0 AF decodes to 0x2F,
        // below 0x80, so this overlong form is refused.
        const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return at;
        at += length;
    }
    return std::nullopt;
}

std::string utf8_of(unsigned code)
{
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // The high bits go in the lead byte and the low six in the next: 0xE9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

std::optional<std::string> from_base64(std::string_view text)
{
    const std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Empty text passes and yields an empty string, not nullopt.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    for (size_t at = 0; at < text.size(); at += 4) {
        unsigned group = 0;
        int padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[at + k];
            unsigned value = 0;
            // Padding counts only as the third or fourth character of the last group; anywhere
            // else '=' fails the digit lookup.
            if (c == '=' && at + 4 == text.size() && k >= 2) {
                ++padding;
            } else {
                const size_t found = digits.find(c);
                // A digit after padding is refused too, as in "QQ=Q".
                if (found == std::string_view::npos || padding > 0)
                    return std::nullopt;
                value = static_cast<unsigned>(found);
            }
            // Padding shifts in six zero bits, keeping the earlier digits in place: "TWE=" gives
            // 0x4D6100, and with one padding character the bytes 4D 61 are kept.
            group = group << 6 | value;
        }
        out += static_cast<char>(group >> 16 & 0xFF);
        if (padding < 2)
            out += static_cast<char>(group >> 8 & 0xFF);
        if (padding < 1)
            out += static_cast<char>(group & 0xFF);
    }
    return out;
}
