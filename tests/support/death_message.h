// Death-test matching of exact message texts.
#pragma once

#include <string>

// A regular expression matching text literally (every metacharacter escaped).
std::string literal_regex(const std::string& text);
