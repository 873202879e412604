#include "driver/batch_log.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";
constexpr char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD

void put_byte_escape(std::string& out, unsigned char byte)
{
    out += "\\u00";
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0xF];
}

// At text[at], a byte of 80 or above: the length of the valid UTF-8
// sequence there (*complete set), or of the longest start of one that the
// text breaks off (*complete clear; at least 1). Overlong forms, surrogates
// and code points above U+10FFFF are not valid, so their second byte
// already breaks them off.
size_t utf8_sequence(std::string_view text, size_t at, bool* complete)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    *complete = false;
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
        return 1;
    }
    size_t k = 1;
    for (; k < length && at + k < text.size(); ++k) {
        const unsigned lowest = k == 1 ? low : 0x80, highest = k == 1 ? high : 0xBF;
        if (byte(k) < lowest || byte(k) > highest)
            return k;
    }
    *complete = k == length;
    return k;
}

void put_number_or_null(std::string& out, int value)
{
    out += value > 0 ? std::to_string(value) : std::string("null");
}

// ,"key":"NAME" with ,"key_bytes":"BASE64" after it when NAME is not UTF-8.
void put_name(std::string& line, const char* key, const std::string& name)
{
    line += ",\"";
    line += key;
    line += "\":" + json_string(name);
    if (!is_utf8(name)) {
        line += ",\"";
        line += key;
        line += "_bytes\":\"" + base64(name) + "\"";
    }
}

}  // namespace

bool is_utf8(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        bool complete;
        at += utf8_sequence(text, at, &complete);
        if (!complete)
            return false;
    }
    return true;
}

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            bool complete;
            const size_t length = utf8_sequence(text, at, &complete);
            if (complete)
                out.append(text.substr(at, length));
            else
                out += kReplacement;
            at += length;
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

std::string base64(std::string_view bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t left = bytes.size() - at;
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 16;
        if (left > 1)
            group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[at + 2]);
        out += digits[group >> 18 & 0x3F];
        out += digits[group >> 12 & 0x3F];
        out += left > 1 ? digits[group >> 6 & 0x3F] : '=';
        out += left > 2 ? digits[group & 0x3F] : '=';
    }
    return out;
}

std::string log_line(const ImageRecord& record)
{
    std::string line = "{";
    put_name(line, "input", record.input);
    line.erase(1, 1);  // the comma put_name puts before every name
    if (record.output.empty())
        line += ",\"output\":null";
    else
        put_name(line, "output", record.output);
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
