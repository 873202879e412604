#include "markers/xmp_orientation.h"

#include <string_view>

namespace {

constexpr std::string_view kProperty = "tiff:Orientation";
constexpr std::string_view kClosing = "</tiff:Orientation>";

bool is_space(uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool is_digit(uint8_t byte)
{
    return byte >= '0' && byte <= '9';
}

size_t skip_spaces(const std::vector<uint8_t>& bytes, size_t at)
{
    while (at < bytes.size() && is_space(bytes[at]))
        ++at;
    return at;
}

bool holds_at(const std::vector<uint8_t>& bytes, size_t at, std::string_view text)
{
    return at <= bytes.size() && bytes.size() - at >= text.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data() + at), text.size()) == text;
}

// The digits from at, followed by end; returns their end, or at when there
// are none or something else follows.
size_t digits_then(const std::vector<uint8_t>& bytes, size_t at, std::string_view end)
{
    size_t past = at;
    while (past < bytes.size() && is_digit(bytes[past]))
        ++past;
    return past > at && holds_at(bytes, past, end) ? past : at;
}

// Where the value of the property named at name stands, as [first, last).
struct ValueSpan {
    size_t first = 0;
    size_t last = 0;
};

ValueSpan value_after(const std::vector<uint8_t>& bytes, size_t name)
{
    const size_t after = name + kProperty.size();
    const bool element = name > 0 && bytes[name - 1] == '<';
    if (element) {
        // <tiff:Orientation>, spaces allowed before the >, then the digits,
        // spaces allowed around them, then the closing tag.
        size_t at = skip_spaces(bytes, after);
        if (at >= bytes.size() || bytes[at] != '>')
            return {};
        const size_t first = skip_spaces(bytes, at + 1);
        size_t last = first;
        while (last < bytes.size() && is_digit(bytes[last]))
            ++last;
        if (last == first || !holds_at(bytes, skip_spaces(bytes, last), kClosing))
            return {};
        return {first, last};
    }
    // An attribute: the name stands after a space, then =, then a quoted number.
    if (name == 0 || !is_space(bytes[name - 1]))
        return {};
    size_t at = skip_spaces(bytes, after);
    if (at >= bytes.size() || bytes[at] != '=')
        return {};
    at = skip_spaces(bytes, at + 1);
    if (at >= bytes.size() || (bytes[at] != '"' && bytes[at] != '\''))
        return {};
    const char quote = static_cast<char>(bytes[at]);
    const size_t last = digits_then(bytes, at + 1, std::string_view(&quote, 1));
    return last == at + 1 ? ValueSpan{} : ValueSpan{at + 1, last};
}

}  // namespace

unsigned set_xmp_orientation_upright(std::vector<uint8_t>& payload)
{
    unsigned changed = 0;
    for (size_t at = 0; at < payload.size(); ++at) {
        if (!holds_at(payload, at, kProperty))
            continue;
        const ValueSpan value = value_after(payload, at);
        if (value.last == value.first) {
            at += kProperty.size() - 1;
            continue;
        }
        payload[value.first] = '1';
        payload.erase(payload.begin() + static_cast<std::ptrdiff_t>(value.first + 1),
                      payload.begin() + static_cast<std::ptrdiff_t>(value.last));
        ++changed;
        at = value.first;
    }
    return changed;
}
