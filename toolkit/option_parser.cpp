#include "toolkit/option_parser.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/init.h"
#include "toolkit/messages.h"

namespace {

// How messages name an option: its name with two dashes.
std::string label(const OptionEntry& entry)
{
    return std::string("--") + entry.long_name;
}

// Every program answers these two, also as -h and -V, the spellings most
// programs take; a table entry of the same name wins. They answer at once
// and fill nothing: the tags only pair each short spelling with its name.
char help_tag;
char version_tag;
const OptionEntry built_in[] = {
    {"help", OPT_FLAG, &help_tag, 0},
    {"version", OPT_FLAG, &version_tag, 0},
    {"h", OPT_FLAG, &help_tag, OPT_ALIAS},
    {"V", OPT_FLAG, &version_tag, OPT_ALIAS},
    {nullptr, OPT_END, nullptr, 0},
};

// Calls visit(entry) for the table's entries, then the built-in ones.
template <typename Visit>
void for_each_option(const OptionEntry* table, Visit visit)
{
    for (const OptionEntry* list : {table, built_in}) {
        for (const OptionEntry* entry = list; entry && entry->kind != OPT_END; ++entry)
            if (entry->long_name)
                visit(entry);
    }
}

// Two names that fill the same destination the same way ("grayscale" and
// "greyscale") are one option to the user, so a prefix of both is no riddle.
bool same_option(const OptionEntry* a, const OptionEntry* b)
{
    return a->destination == b->destination && a->kind == b->kind;
}

bool is_alias(const OptionEntry* entry)
{
    return (entry->flags & OPT_ALIAS) != 0;
}

// The option an alias stands for, so that messages name what --help lists;
// any other entry stands for itself.
const OptionEntry* named_option(const OptionEntry* table, const OptionEntry* entry)
{
    const OptionEntry* named = entry;
    if (is_alias(entry))
        for_each_option(table, [&](const OptionEntry* other) {
            if (named == entry && !is_alias(other) && same_option(other, entry))
                named = other;
        });
    return named;
}

// Slips counted as typing makes them: a letter wrong, missing or extra, or two
// neighbours swapped ("hepl" for "help") each count one.
size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<size_t> before_previous(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before_previous[j - 2] + 1);
        }
        std::swap(before_previous, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// Only a near miss is worth suggesting: one slip in a name of two letters or
// more, two in a name of five or more. A single letter, typed or offered, is
// no near miss of anything.
bool near_miss(size_t distance, std::string_view typed, std::string_view offered)
{
    if (typed.size() < 2 || offered.size() < 2)
        return false;
    return distance == 1 || (distance == 2 && typed.size() >= 5);
}

[[noreturn]] void unknown_option(OptionSettings settings, const char* argument, std::string_view name,
                                 const char* value)
{
    const OptionEntry* table = settings.table;
    const int shown = static_cast<int>((name.data() - argument) + name.size());
    if (settings.hint) {
        const std::string hint = settings.hint(std::string_view(argument, static_cast<size_t>(shown)), name, value);
        if (!hint.empty())
            pm_error("%s", hint.c_str());
    }
    // A beginning of a name that is taken only in full: the name to write.
    std::string in_full;
    size_t in_full_count = 0;
    for_each_option(table, [&](const OptionEntry* entry) {
        if ((entry->flags & OPT_IN_FULL) == 0 || name.empty() || !std::string_view(entry->long_name).starts_with(name))
            return;
        in_full += std::string(in_full.empty() ? "" : " or ") + "--" + entry->long_name;
        ++in_full_count;
    });
    if (in_full_count > 0)
        pm_error("unknown option '%.*s'; %s %s taken only in full, never shortened", shown, argument,
                 in_full.c_str(), in_full_count == 1 ? "is" : "are");

    const OptionEntry* nearest = nullptr;
    size_t best = 3;
    for_each_option(table, [&](const OptionEntry* entry) {
        const size_t distance = edit_distance(name, entry->long_name);
        if (distance < best && near_miss(distance, name, entry->long_name)) {
            best = distance;
            nearest = entry;
        }
    });
    if (nearest)
        pm_error("unknown option '%.*s'; did you mean '--%s'? (%s --help lists them)", shown, argument,
                 named_option(table, nearest)->long_name, pm_program_name());
    pm_error("unknown option '%.*s' (%s --help lists them)", shown, argument, pm_program_name());
}

[[noreturn]] void ambiguous_option(const char* argument, std::string_view name,
                                   const std::vector<const OptionEntry*>& candidates)
{
    std::string listed;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0)
            listed += i + 1 == candidates.size() ? " or " : ", ";
        listed += "'--" + std::string(candidates[i]->long_name) + "'";
    }
    const int shown = static_cast<int>((name.data() - argument) + name.size());
    pm_error("option '%.*s' is ambiguous; it could be %s", shown, argument, listed.c_str());
}

// An exact name or alias wins; otherwise an unambiguous beginning of a name
// (never of an alias, nor of a name taken in full only) names it. An alias comes back as the option it stands for.
const OptionEntry* find_option(OptionSettings settings, const char* argument, std::string_view name,
                               const char* value)
{
    const OptionEntry* table = settings.table;
    const OptionEntry* exact = nullptr;
    std::vector<const OptionEntry*> candidates;
    for_each_option(table, [&](const OptionEntry* entry) {
        const std::string_view long_name = entry->long_name;
        if (exact || name.empty() || !long_name.starts_with(name))
            return;
        if (long_name.size() == name.size())
            exact = entry;
        else if (!is_alias(entry) && (entry->flags & OPT_IN_FULL) == 0 &&
                 std::none_of(candidates.begin(), candidates.end(),
                              [&](const OptionEntry* c) { return same_option(c, entry); }))
            candidates.push_back(entry);
    });
    if (exact)
        return named_option(table, exact);
    if (candidates.size() == 1)
        return candidates.front();
    if (candidates.empty())
        unknown_option(settings, argument, name, value);
    ambiguous_option(argument, name, candidates);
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

// Text without a comma is one number, read and refused as OPT_UINT reads it,
// so an option that grows into a list keeps its messages for one number.
OptionNumberList parse_number_list(const OptionEntry& entry, const char* text)
{
    OptionNumberList list;
    if (!std::strchr(text, ',')) {
        list.values[list.count++] = parse_unsigned(entry, text);
        return list;
    }
    const std::string name = label(entry);
    for (const char* item = text;;) {
        const size_t length = std::strcspn(item, ",");
        if (length == 0 || std::strspn(item, "0123456789") < length || list.count == OPT_LIST_MAX)
            pm_error("option %s needs up to %d unsigned decimal numbers separated by commas, not '%s'",
                     name.c_str(), OPT_LIST_MAX, text);
        int value = 0;
        if (std::from_chars(item, item + length, value).ec != std::errc())
            pm_error("option %s value '%.*s' in '%s' is too large (at most %d)", name.c_str(),
                     static_cast<int>(length), item, text, INT_MAX);
        list.values[list.count++] = value;
        if (item[length] == '\0')
            return list;
        item += length + 1;
    }
}

}  // namespace

void optParseOptions2(int* count, char** vector, OptionSettings settings)
{
    int kept = 1;  // the program name stays where it is
    bool options_ended = false;
    for (int i = 1; i < *count; ++i) {
        char* argument = vector[i];
        if (options_ended || argument[0] != '-' || argument[1] == '\0') {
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
        const char* value = equals ? equals + 1 : nullptr;
        const char* next = i + 1 < *count ? vector[i + 1] : nullptr;
        const OptionEntry* entry =
            find_option(settings, argument, std::string_view(name, name_length), value ? value : next);

        if (entry->kind == OPT_FLAG) {
            if (value)
                pm_error("option %s takes no value, but was given '%s'", label(*entry).c_str(), value);
            if (entry == &built_in[0])
                pm_print_usage();
            else if (entry == &built_in[1])
                pm_print_version();
            else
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
        case OPT_UINT_LIST:
            *static_cast<OptionNumberList*>(entry->destination) = parse_number_list(*entry, value);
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
