// The two per-component list parsers on arbitrary texts: the slot list goes to
// apply_quant_table_selectors, the factor list to apply_sampling_factors, each
// on a compressor fresh from jpeg_set_defaults.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "compressor/component_strings.h"
#include "compressor/setup.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/input_layout.h"
#include "toolkit/pnm.h"

namespace {

jpeg_compress_struct compressor;
jpeg_error_mgr error_manager;

// An independent reading of the two lists with strtol, which skips the same
// leading white space and sign as the parsers. A number beyond long comes
// back clamped to LONG_MIN or LONG_MAX, out of every range like the number
// itself, so every list is compared.
struct Number {
    long value;
    const char* end;
};

std::optional<Number> number_at(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text)
        return std::nullopt;
    return Number{value, end};
}

struct Expected {
    bool accepted = false;
    int first[MAX_COMPONENTS] = {};
    int second[MAX_COMPONENTS] = {};
};

Expected expected_slots(const char* text)
{
    Expected expected;
    int slot = 0;
    for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
        if (*text != '\0') {
            const std::optional<Number> number = number_at(text);
            if (!number || (*number->end != ',' && *number->end != '\0') || number->value < 0 ||
                number->value > NUM_QUANT_TBLS - 1)
                return expected;
            slot = static_cast<int>(number->value);
            text = *number->end ? number->end + 1 : number->end;
        }
        expected.first[ci] = slot;
    }
    expected.accepted = true;
    return expected;
}

Expected expected_factors(const char* text)
{
    Expected expected;
    // The scheme names, the whole text, stand for their luminance pair alone.
    const struct {
        const char* name;
        const char* pair;
    } schemes[] = {{"4:4:4", "1x1"}, {"4:2:2", "2x1"}, {"4:2:0", "2x2"}, {"4:4:0", "1x2"}, {"4:1:1", "4x1"}};
    for (const auto& scheme : schemes)
        if (std::strcmp(text, scheme.name) == 0)
            text = scheme.pair;
    for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
        long horizontal = 1;
        long vertical = 1;
        if (*text != '\0') {
            const std::optional<Number> first = number_at(text);
            if (!first || (*first->end != 'x' && *first->end != 'X'))
                return expected;
            const std::optional<Number> second = number_at(first->end + 1);
            if (!second || (*second->end != ',' && *second->end != '\0'))
                return expected;
            horizontal = first->value;
            vertical = second->value;
            if (horizontal < 1 || horizontal > 4 || vertical < 1 || vertical > 4)
                return expected;
            text = *second->end ? second->end + 1 : second->end;
        }
        expected.first[ci] = static_cast<int>(horizontal);
        expected.second[ci] = static_cast<int>(vertical);
    }
    expected.accepted = true;
    return expected;
}

void check_slots(const char* text, bool accepted)
{
    const Expected expected = expected_slots(text);
    FUZZ_CHECK(accepted == expected.accepted);
    if (!accepted)
        return;
    for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
        const int slot = compressor.comp_info[ci].quant_tbl_no;
        FUZZ_CHECK(slot >= 0 && slot < NUM_QUANT_TBLS);
        FUZZ_CHECK(slot == expected.first[ci]);
    }
}

void check_factors(const char* text, bool accepted)
{
    const Expected expected = expected_factors(text);
    FUZZ_CHECK(accepted == expected.accepted);
    if (!accepted)
        return;
    for (int ci = 0; ci < MAX_COMPONENTS; ++ci) {
        const jpeg_component_info& component = compressor.comp_info[ci];
        FUZZ_CHECK(component.h_samp_factor >= 1 && component.h_samp_factor <= 4);
        FUZZ_CHECK(component.v_samp_factor >= 1 && component.v_samp_factor <= 4);
        FUZZ_CHECK(component.h_samp_factor == expected.first[ci] &&
                   component.v_samp_factor == expected.second[ci]);
    }
}

// No object with a destructor lives here: libjpeg's error exit jumps back.
void parse(const char* slots, const char* factors, bool colour)
{
    std::jmp_buf here;
    compressor.err = jpeg_std_error(&error_manager);
    error_manager.error_exit = fuzz::jump_error_exit;
    fuzz::jump_target = &here;
    if (setjmp(here) == 0) {
        jpeg_create_compress(&compressor);
        setup_jpeg_source_parameters(&compressor, colour ? PPM_FORMAT : PGM_FORMAT);
        jpeg_set_defaults(&compressor);
        check_slots(slots, apply_quant_table_selectors(&compressor, slots));

        jpeg_set_defaults(&compressor);
        check_factors(factors, apply_sampling_factors(&compressor, factors));
    }
    fuzz::jump_target = nullptr;
    jpeg_destroy_compress(&compressor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::FatalReturns fatal_returns;
    const fuzz::ComponentCase input = fuzz::decode_component_case(data, size);
    parse(input.slots.c_str(), input.factors.c_str(),
          (input.options & fuzz::component_options::COLOUR) != 0);
    return 0;
}
