/*
 * Builds a gtest-safe name in one pass over the words, translating each character by itself.
 */
#include "support/case_names.h"

#include <cctype>
#include <string_view>

std::string command_line_name(const std::vector<std::string>& words)
{
    std::string name;
    for (std::string_view word : words) {
        if (!name.empty())
            name += '_';
        // Only a double dash goes: "-q" becomes "Dashq".
        if (word.starts_with("--"))
            word.remove_prefix(2);
        for (const char c : word) {
            // isalnum is undefined for negative values, hence the cast.
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
            else if (c == '=' || c == '.')
                name += '_';
            else if (c == '-')
                name += "Dash";
            else if (c == ' ')
                name += "Space";
            else
                name += "Sign" + std::to_string(static_cast<unsigned char>(c));
        }
    }
    // gtest rejects an empty name.
    return name.empty() ? "NoArguments" : name;
}
