// Long-option parser over a table of options.
//
// Accepted forms: --name, --name=value, --name value, -name, -name=value,
// -name value. "--" ends the options; "-" alone is an argument, never an
// option. A name may be shortened to any beginning that fits one option only;
// an exact name, or an alias written in full, always wins. --help and
// --version (and their shortenings, and the aliases -h and -V) print and end
// the process where they stand as options, not as the value of another. Every
// fault is fatal and names the option; a name that is not an option gets the
// settings' hint when there is one, is told to write the name in full when
// it begins a name taken only in full, or gets a suggestion when it is one
// or two typing slips from a name or alias.
#pragma once

#include <string>
#include <string_view>

enum OptionKind {
    OPT_END,     // marks the end of the table
    OPT_FLAG,    // destination int*: set to 1 when given; a value is refused
    OPT_UINT,    // destination int*: decimal digits only, 0..INT_MAX
    OPT_STRING,  // destination const char**: points into the argument text
    OPT_UINT_LIST,  // destination OptionNumberList*: as OPT_UINT, or up to
                    // OPT_LIST_MAX such numbers separated by commas
};

constexpr int OPT_LIST_MAX = 4;

struct OptionNumberList {
    int count = 0;  // 0: not given
    int values[OPT_LIST_MAX] = {};
};

// OptionEntry flags
// Another spelling of the option that fills the same destination the same way:
// taken only when written in full (with one dash or two), never as a
// shortening, and named in messages by that option's name.
constexpr unsigned OPT_ALIAS = 1;
// An option taken only when written in full, never as a shortening: a name
// added later that would make the shortenings of older ones ambiguous.
constexpr unsigned OPT_IN_FULL = 2;

struct OptionEntry {
    const char* long_name;
    OptionKind kind;
    void* destination;
    unsigned flags;  // OPT_ALIAS, OPT_IN_FULL or 0
};

// Asked about a name that is no option, before the parser says so itself:
// the message to end with instead (without the program's name), or "" to
// leave it to the parser. shown is the argument as written up to the end of
// its name ("-sampling-factor"), name the same without its dashes, value
// the text after "=", or else the next argument (nullptr: none).
using UnknownOptionHint = std::string (*)(std::string_view shown, std::string_view name, const char* value);

struct OptionSettings {
    const OptionEntry* table;  // ends with an OPT_END entry
    UnknownOptionHint hint = nullptr;
};

// Fills the destinations of the options found, then compacts vector so that it
// holds the program name followed by the remaining arguments in order, and sets
// *count to their number. The vector is read up to *count; it needs no
// terminating entry.
void optParseOptions2(int* count, char** vector, OptionSettings settings);
