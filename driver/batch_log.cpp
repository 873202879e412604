#include "driver/batch_log.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void put_byte_escape(std::string& out, unsigned char byte)
{
    out += "\\u00";
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0xF];
}

// The length of the valid UTF-8 sequence at text[at], or 0 when there is
// none (overlong forms, surrogates and code points above U+10FFFF are not).
size_t utf8_sequence(std::string_view text, size_t at)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    size_t length;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF)
            return 0;
    return length;
}

void put_number_or_null(std::string& out, int value)
{
    out += value > 0 ? std::to_string(value) : std::string("null");
}

}  // namespace

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const size_t length = utf8_sequence(text, at);
            if (length == 0) {
                put_byte_escape(out, c);
                ++at;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7F)
                put_byte_escape(out, c);
            else
                out += static_cast<char>(c);
        }
        ++at;
    }
    out += '"';
    return out;
}

std::string log_line(const ImageRecord& record)
{
    std::string line = "{\"input\":" + json_string(record.input);
    line += ",\"output\":" + json_string(record.output);
    line += ",\"status\":" + json_string(record.status);
    line += ",\"message\":" + json_string(record.message);
    line += ",\"width\":";
    put_number_or_null(line, record.width);
    line += ",\"height\":";
    put_number_or_null(line, record.height);
    line += ",\"bytes_in\":" + std::to_string(record.bytes_in);
    line += ",\"bytes_out\":" + std::to_string(record.bytes_out);
    line += ",\"milliseconds\":" + std::to_string(record.milliseconds);
    line += "}\n";
    return line;
}
