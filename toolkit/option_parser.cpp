#include "toolkit/option_parser.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "toolkit/messages.h"

namespace {

// How messages name an option: its long name with two dashes when it has one.
std::string label(const OptionEntry& entry)
{
    if (entry.long_name)
        return std::string("--") + entry.long_name;
    return std::string("-") + entry.short_name;
}

const OptionEntry* find_option(const OptionEntry* table, const char* name, size_t length, bool short_allowed)
{
    if (!table)
        return nullptr;
    if (short_allowed && length == 1) {
        for (const OptionEntry* entry = table; entry->kind != OPT_END; ++entry)
            if (entry->short_name != '\0' && entry->short_name == name[0])
                return entry;
    }
    for (const OptionEntry* entry = table; entry->kind != OPT_END; ++entry)
        if (entry->long_name && std::strlen(entry->long_name) == length &&
            std::strncmp(entry->long_name, name, length) == 0)
            return entry;
    return nullptr;
}

int parse_unsigned(const OptionEntry& entry, const char* text)
{
    if (*text == '\0' || text[std::strspn(text, "0123456789")] != '\0')
        pm_error("option %s needs an unsigned decimal number, not '%s'", label(entry).c_str(), text);
    // INT_MAX + 1 stands for every larger number, so no length of digits wraps.
    constexpr unsigned long long too_large = static_cast<unsigned long long>(INT_MAX) + 1;
    unsigned long long value = 0;
    for (const char* p = text; *p; ++p)
        value = std::min(value * 10 + static_cast<unsigned>(*p - '0'), too_large);
    if (value > INT_MAX)
        pm_error("option %s value '%s' is too large (at most %d)", label(entry).c_str(), text, INT_MAX);
    return static_cast<int>(value);
}

// A negative number is an argument, not an option, when the caller allows them.
bool is_negative_number(const char* argument)
{
    return argument[0] == '-' && argument[1] >= '0' && argument[1] <= '9';
}

}  // namespace

void optParseOptions2(int* count, char** vector, OptionSettings settings, unsigned long)
{
    int kept = 1;  // the program name stays where it is
    bool options_ended = false;
    for (int i = 1; i < *count; ++i) {
        char* argument = vector[i];
        if (options_ended || argument[0] != '-' || argument[1] == '\0' ||
            (settings.allow_negative_numbers && is_negative_number(argument))) {
            vector[kept++] = argument;
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
            continue;
        }

        const char* name = argument + (argument[1] == '-' ? 2 : 1);
        const char* equals = std::strchr(name, '=');
        size_t name_length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
        const OptionEntry* entry = find_option(settings.table, name, name_length, settings.short_allowed);
        if (!entry) {
            int shown = static_cast<int>((name - argument) + name_length);
            pm_error("unknown option '%.*s'", shown, argument);
        }

        const char* value = equals ? equals + 1 : nullptr;
        if (entry->kind == OPT_FLAG) {
            if (value)
                pm_error("option %s takes no value, but was given '%s'", label(*entry).c_str(), value);
            *static_cast<int*>(entry->destination) = 1;
            continue;
        }
        if (!value) {
            // The next argument is the value whatever it looks like: "--restart -1".
            if (i + 1 >= *count)
                pm_error("option %s needs a value", label(*entry).c_str());
            value = vector[++i];
        }
        switch (entry->kind) {
        case OPT_UINT:
            *static_cast<int*>(entry->destination) = parse_unsigned(*entry, value);
            break;
        case OPT_STRING:
            *static_cast<const char**>(entry->destination) = value;
            break;
        default:
            pm_error("internal error: option %s has unknown kind %d", label(*entry).c_str(),
                     static_cast<int>(entry->kind));
        }
    }
    if (*count > 0) {
        if (kept < *count)
            vector[kept] = nullptr;
        *count = kept;
    }
}
