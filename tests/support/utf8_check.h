// UTF-8 as RFC 3629 defines it, checked without the program's own code: a
// sequence is decoded to its code point, which must need exactly as many
// bytes as it took, and be neither a surrogate nor above U+10FFFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The offset of the first byte that does not begin a valid character, or
// nullopt when text is valid UTF-8 throughout.
std::optional<size_t> first_invalid_utf8(std::string_view text);

// code as UTF-8 (code at most U+10FFFF, not a surrogate).
std::string utf8_of(unsigned code);

// The bytes of standard base64 (with padding); nullopt when text is not that.
std::optional<std::string> from_base64(std::string_view text);
