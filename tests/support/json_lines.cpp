/*
 * Parses JSON Lines with functions that share one Reader: the text, the position and the first
 * fault. Each function reads from the position onwards and moves it past what it took; on a fault
 * it returns false, which passes up to parse_json_lines, where the line number is added. UTF-8 is
 * checked over the whole text beforehand, so strings copy bytes from 0x80 up unchanged. White
 * space is not skipped, so a blank between tokens is a fault.
 */
#include "support/json_lines.h"

#include "support/utf8_check.h"

namespace {

struct Reader {
    // A reference: the text must outlive the Reader.
    const std::string& text;
    size_t at = 0;
    std::string fault;

    // Keeps the first fault, the one nearest the cause, and returns false so that callers can
    // return its result directly.
    bool fail(const std::string& why)
    {
        if (fault.empty())
            fault = why + " at byte " + std::to_string(at);
        return false;
    }
    bool take(char c)
    {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return fail(std::string("expected '") + c + "'");
    }
};

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hex digits after "\u": one UTF-16 code unit.
bool read_code_unit(Reader& r, unsigned& unit)
{
    // Checked once for all four digits, so the loop can index without a check of its own.
    if (r.at + 4 > r.text.size())
        return r.fail("short \\u escape");
    unit = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = hex_value(r.text[r.at++]);
        if (digit < 0)
            return r.fail("bad \\u escape");
        unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

bool read_string(Reader& r, std::string& out)
{
    if (!r.take('"'))
        return false;
    while (r.at < r.text.size()) {
        // Unsigned, or bytes from 0x80 up could be negative and pass for control characters below.
        const auto c = static_cast<unsigned char>(r.text[r.at++]);
        if (c == '"')
            return true;
        if (c < 0x20)
            return r.fail("unescaped control character");
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        // A backslash as the last byte: the string is reported as unterminated.
        if (r.at >= r.text.size())
            break;
        const char e = r.text[r.at++];
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
            // As JSON reads it: a UTF-16 code unit, a surrogate pair one
            // character; a surrogate alone is no character at all.
            unsigned code;
            if (!read_code_unit(r, code))
                return false;
            if (code >= 0xDC00 && code <= 0xDFFF)
                return r.fail("low surrogate alone");
            if (code >= 0xD800 && code <= 0xDBFF) {
                unsigned low;
                // Near the end of the text compare sees fewer than two characters and reports a
                // difference, so no separate length check is needed.
                if (r.text.compare(r.at, 2, "\\u") != 0)
                    return r.fail("high surrogate alone");
                r.at += 2;
                if (!read_code_unit(r, low))
                    return false;
                if (low < 0xDC00 || low > 0xDFFF)
                    return r.fail("high surrogate alone");
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            out += utf8_of(code);
            break;
        }
        default:
            return r.fail("bad escape");
        }
    }
    return r.fail("unterminated string");
}

bool read_value(Reader& r, JsonValue& value)
{
    if (r.at < r.text.size() && r.text[r.at] == '"') {
        value.kind = JsonValue::Kind::string;
        return read_string(r, value.text);
    }
    if (r.text.compare(r.at, 4, "null") == 0) {
        r.at += 4;
        value.kind = JsonValue::Kind::null;
        return true;
    }
    const size_t start = r.at;
    while (r.at < r.text.size() && r.text[r.at] >= '0' && r.text[r.at] <= '9')
        value.number = value.number * 10 + static_cast<uint64_t>(r.text[r.at++] - '0');
    // No digit at all is a fault, and so is a leading zero: 0 passes, 07 does not. In 1.5 the
    // number ends at 1, and the caller then fails on the point.
    if (r.at == start || (r.text[start] == '0' && r.at - start > 1))
        return r.fail("not a string, whole number or null");
    value.kind = JsonValue::Kind::number;
    return true;
}

bool read_object(Reader& r, JsonObject& object)
{
    if (!r.take('{'))
        return false;
    // Only looked for right after the opening brace, so a comma before the closing brace is a
    // fault: read_string then expects a quote.
    if (r.at < r.text.size() && r.text[r.at] == '}')
        return r.take('}');
    for (;;) {
        std::string key;
        JsonValue value;
        if (!read_string(r, key) || !r.take(':') || !read_value(r, value))
            return false;
        // emplace changes nothing when the key is already there and says so in second.
        if (!object.emplace(key, value).second)
            return r.fail("key \"" + key + "\" twice");
        if (r.at < r.text.size() && r.text[r.at] == ',') {
            ++r.at;
            continue;
        }
        return r.take('}');
    }
}

}  // namespace

std::optional<std::vector<JsonObject>> parse_json_lines(const std::string& text, std::string* fault)
{
    // JSON text is UTF-8 (RFC 8259): a byte outside it is no character.
    if (const std::optional<size_t> invalid = first_invalid_utf8(text)) {
        *fault = "not UTF-8 at byte " + std::to_string(*invalid);
        return std::nullopt;
    }
    Reader r{text, 0, {}};
    std::vector<JsonObject> objects;
    while (r.at < text.size()) {
        JsonObject object;
        // The line end is required after the last object too; empty text has no lines and gives an
        // empty vector.
        if (!read_object(r, object) || !r.take('\n')) {
            *fault = "line " + std::to_string(objects.size() + 1) + ": " + r.fault;
            return std::nullopt;
        }
        objects.push_back(std::move(object));
    }
    return objects;
}
