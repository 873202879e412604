#include "compressor/component_strings.h"

#include <cstring>

#include "toolkit/decimal_number.h"
#include "toolkit/messages.h"

// An item may start with blanks or a sign, as with sscanf's "%d", but nothing
// may stand between a number and the character that follows it. A number
// beyond int is out of range like any other, and is echoed as typed. Every one
// of the MAX_COMPONENTS entries of comp_info is written, whatever the image's
// component count, and items past the last of them are ignored.

namespace {

// The rest of the list after the current item: past its comma, or the end.
const char* next_item(const char* item)
{
    const char* comma = std::strchr(item, ',');
    return comma ? comma + 1 : item + std::strlen(item);
}

bool in_range(const DecimalNumber& number, long low, long high)
{
    return number.fits && number.value >= low && number.value <= high;
}

bool valid_sampling_factor(const DecimalNumber& factor)
{
    if (in_range(factor, 1, 4))
        return true;
    pm_message("Invalid sampling factor: %.*s.  JPEG sampling factors must be 1..4",
               static_cast<int>(factor.typed.size()), factor.typed.data());
    return false;
}

// The character right after a number: the separator when one follows.
char separator_after(const DecimalNumber& number)
{
    return *number.end == '\0' ? ',' : *number.end;
}

// The J:a:b names of chroma subsampling that image editors use, and the
// luminance factors each stands for beside 1x1 chroma.
struct SamplingScheme {
    const char* name;
    int horizontal, vertical;
};

constexpr SamplingScheme kSamplingSchemes[] = {
    {"4:4:4", 1, 1}, {"4:2:2", 2, 1}, {"4:2:0", 2, 2}, {"4:4:0", 1, 2}, {"4:1:1", 4, 1},
};

const SamplingScheme* sampling_scheme(const char* text)
{
    for (const SamplingScheme& scheme : kSamplingSchemes)
        if (std::strcmp(text, scheme.name) == 0)
            return &scheme;
    return nullptr;
}

}  // namespace

bool apply_quant_table_selectors(j_compress_ptr compressor, const char* text)
{
    int slot = 0;  // a short list hands its last slot on to the components it does not name
    const char* item = text;
    for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
        if (*item != '\0') {
            const DecimalNumber number = read_decimal(item);
            if (!number.found || separator_after(number) != ',')
                return false;
            if (!in_range(number, 0, NUM_QUANT_TBLS - 1)) {
                pm_message("Invalid quantization table number: %.*s.  "
                           "JPEG quantization tables are numbered 0..%d",
                           static_cast<int>(number.typed.size()), number.typed.data(),
                           NUM_QUANT_TBLS - 1);
                return false;
            }
            slot = static_cast<int>(number.value);
            item = next_item(item);
        }
        compressor->comp_info[ci].quant_tbl_no = slot;
    }
    return true;
}

bool apply_sampling_factors(j_compress_ptr compressor, const char* text)
{
    // A scheme name is the list of its luminance pair alone.
    if (const SamplingScheme* scheme = sampling_scheme(text)) {
        for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
            compressor->comp_info[ci].h_samp_factor = ci == 0 ? scheme->horizontal : 1;
            compressor->comp_info[ci].v_samp_factor = ci == 0 ? scheme->vertical : 1;
        }
        return true;
    }
    const char* item = text;
    for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
        // Unlike the slot list, a short list does not repeat its last pair.
        int horizontal = 1;
        int vertical = 1;
        if (*item != '\0') {
            const DecimalNumber first = read_decimal(item);
            if (!first.found)
                return false;
            const char cross = *first.end;
            if (cross == '\0')
                return false;
            const DecimalNumber second = read_decimal(first.end + 1);
            if (!second.found || (cross != 'x' && cross != 'X') || separator_after(second) != ',')
                return false;
            if (!valid_sampling_factor(first) || !valid_sampling_factor(second))
                return false;
            horizontal = static_cast<int>(first.value);
            vertical = static_cast<int>(second.value);
            item = next_item(item);
        }
        compressor->comp_info[ci].h_samp_factor = horizontal;
        compressor->comp_info[ci].v_samp_factor = vertical;
    }
    return true;
}
