// File names as messages show them.
#pragma once

#include <string>
#include <string_view>

// name with each control character escaped ("\n", "\t", "\r", else "\xHH"),
// so that a name holding a line end cannot split or forge a message line.
// Every other byte is kept as it is.
std::string pm_shown_name(std::string_view name);

// pm_shown_name between single quotes, as messages name a file.
std::string pm_quoted_name(std::string_view name);
