// Other image tools' spellings of what jfifenc does under its own names: a
// message that names jfifenc's option, where the parser would only say
// "unknown option". None of them is an option, so no command line changes
// meaning.
#pragma once

#include <string>
#include <string_view>

// The message for the option name written as shown, its value (after "="
// or the next argument; nullptr: none) as that tool would take it, or ""
// when the name is no habit jfifenc knows. An UnknownOptionHint.
std::string habit_hint(std::string_view shown, std::string_view name, const char* value);

// The message for a --restart value that is no number but looks like an
// option ("-r -o", "-r --outdir=x": -r meant as recursive), or "".
std::string restart_habit_hint(const char* value);
