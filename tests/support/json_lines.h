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
    std::string text;     // a string's bytes: \u0080 to \u00ff escapes are the bytes of the same value
    uint64_t number = 0;  // a whole number
};

using JsonObject = std::map<std::string, JsonValue>;

// Each line of text as an object; nullopt, with *fault saying where and
// why, at the first line that is not one (a key twice, a character JSON
// leaves unescaped, trailing bytes, no line end at the end).
std::optional<std::vector<JsonObject>> parse_json_lines(const std::string& text, std::string* fault);
