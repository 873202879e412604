// A small reader of JSON Lines for the tests: one object per line whose
// values are strings, whole numbers or null, as --log writes them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct JsonValue {
    enum class Kind { string, number, null } kind = Kind::null;
    std::string text;     // a string's characters in UTF-8, escapes decoded as JSON decodes them
    uint64_t number = 0;  // a whole number
};

using JsonObject = std::map<std::string, JsonValue>;

// Each line of text as an object; nullopt, with *fault saying where and
// why, when text is not UTF-8 or at the first line that is not one (a key
// twice, a character JSON leaves unescaped, a surrogate escape alone,
// trailing bytes, no line end at the end).
std::optional<std::vector<JsonObject>> parse_json_lines(const std::string& text, std::string* fault);
