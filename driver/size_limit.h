// The value of --size: a number of bytes, with k or M for thousands or
// millions (decimal, as upload forms and disks count: 200k is 200000).
#pragma once

#include <cstdint>
#include <string_view>

// The largest limit taken: a file size a signed 64-bit offset can hold,
// far beyond any JPEG.
constexpr uint64_t MAX_SIZE_LIMIT = INT64_MAX;

enum class SizeFault {
    none,
    malformed,  // not digits with at most one k, K, m or M after them
    zero,
    too_large,  // above MAX_SIZE_LIMIT once multiplied
};

struct SizeLimit {
    uint64_t bytes = 0;  // meaningful when fault is none
    SizeFault fault = SizeFault::none;
};

// Reads "200000", "200k", "200K", "2M" or "2m": decimal digits only (no
// sign, blank or fraction), then at most one of those letters.
SizeLimit read_size_limit(std::string_view text);
