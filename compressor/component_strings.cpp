#include "compressor/component_strings.h"

#include <cstdio>
#include <cstring>

#include "toolkit/messages.h"

// Both lists are read with sscanf, so an item may start with blanks or a sign
// but nothing may stand between a number and the character that follows it.
// Every one of the MAX_COMPONENTS entries of comp_info is written, whatever
// the image's component count, and items past the last of them are ignored.

namespace {

// The rest of the list after the current item: past its comma, or the end.
const char* next_item(const char* item)
{
    const char* comma = std::strchr(item, ',');
    return comma ? comma + 1 : item + std::strlen(item);
}

bool valid_sampling_factor(int factor)
{
    if (factor >= 1 && factor <= 4)
        return true;
    pm_message("Invalid sampling factor: %d.  JPEG sampling factors must be 1..4", factor);
    return false;
}

}  // namespace

bool apply_quant_table_selectors(j_compress_ptr compressor, const char* text)
{
    int slot = 0;  // a short list hands its last slot on to the components it does not name
    const char* item = text;
    for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
        if (*item != '\0') {
            int value = 0;
            char after = ',';  // stays so when the number ends the list
            if (std::sscanf(item, "%d%c", &value, &after) < 1 || after != ',')
                return false;
            if (value < 0 || value >= NUM_QUANT_TBLS) {
                pm_message("Invalid quantization table number: %d.  "
                           "JPEG quantization tables are numbered 0..%d",
                           value, NUM_QUANT_TBLS - 1);
                return false;
            }
            slot = value;
            item = next_item(item);
        }
        compressor->comp_info[ci].quant_tbl_no = slot;
    }
    return true;
}

bool apply_sampling_factors(j_compress_ptr compressor, const char* text)
{
    const char* item = text;
    for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
        // Unlike the slot list, a short list does not repeat its last pair.
        int horizontal = 1;
        int vertical = 1;
        if (*item != '\0') {
            char cross = '\0';
            char after = ',';  // stays so when the pair ends the list
            if (std::sscanf(item, "%d%c%d%c", &horizontal, &cross, &vertical, &after) < 3 ||
                (cross != 'x' && cross != 'X') || after != ',')
                return false;
            if (!valid_sampling_factor(horizontal) || !valid_sampling_factor(vertical))
                return false;
            item = next_item(item);
        }
        compressor->comp_info[ci].h_samp_factor = horizontal;
        compressor->comp_info[ci].v_samp_factor = vertical;
    }
    return true;
}
