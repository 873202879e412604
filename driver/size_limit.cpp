/*
 * Turns the text of a size into bytes or a fault in one pass: unit letter first, then digits, then
 * the range check.
 */
#include "driver/size_limit.h"

SizeLimit read_size_limit(std::string_view text)
{
    SizeLimit limit;
    uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'k':
        case 'K':
            unit = 1000;
            break;
        case 'm':
        case 'M':
            unit = 1000 * 1000;
            break;
        default:
            break;
        }
        // Only one letter is removed, so "200kk" still holds a k and fails in the digit loop.
        if (unit != 1)
            text.remove_suffix(1);
    }
    if (text.empty()) {
        limit.fault = SizeFault::malformed;
        return limit;
    }
    // A digit string too long for 64 bits reads on as too large, so the
    // message can say so rather than call it malformed.
    uint64_t value = 0;
    bool overflow = false;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            limit.fault = SizeFault::malformed;
            return limit;
        }
        // Once set, overflow stays set and stops the arithmetic, but the loop runs on so that a
        // later stray character is still malformed.
        overflow = overflow || __builtin_mul_overflow(value, uint64_t{10}, &value) ||
                   __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value);
    }
    uint64_t bytes = 0;
    // Tested before zero, since a product that overflowed may have wrapped to anything.
    if (overflow || __builtin_mul_overflow(value, unit, &bytes) || bytes > MAX_SIZE_LIMIT)
        limit.fault = SizeFault::too_large;
    else if (bytes == 0)
        limit.fault = SizeFault::zero;
    else
        limit.bytes = bytes;
    return limit;
}
