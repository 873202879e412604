// The parameter-file number reader and the two loaders built on it, on
// arbitrary file contents: next_file_number and next_scan_number read until
// the end, load_quant_table_file and load_scan_script_file run on a compressor
// made with jpeg_create_compress and jpeg_set_defaults, and optionally a small
// image is then compressed with what they installed.
#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include "compressor/number_reader.h"
#include "compressor/quant_table_file.h"
#include "compressor/scan_script_file.h"
#include "compressor/setup.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/input_layout.h"
#include "fuzz/temp_path.h"
#include "toolkit/pnm.h"

namespace {

namespace options = fuzz::param_options;

void read_numbers(bool scan_numbers)
{
    FILE* file = std::fopen(fuzz::scratch_path().c_str(), "rb");
    if (!file)
        return;
    NumberSource source{file};
    // Every call consumes at least one character, so this ends with the file.
    for (;;) {
        int value = 0;
        int end = 0;
        const bool found = scan_numbers ? next_scan_number(source, &value, &end)
                                        : next_file_number(source, &value, &end);
        FUZZ_CHECK(source.read_error == 0);  // a scratch file reads without fault
        if (found && scan_numbers)
            FUZZ_CHECK(end == ' ' || end == ';' || end == ':' || end == EOF);
        else if (found)
            FUZZ_CHECK(!std::isdigit(end));
        else
            FUZZ_CHECK(end == EOF || (!std::isspace(end) && !std::isdigit(end)));
        if (end == EOF)
            break;
    }
    std::fclose(file);
}

// The compressor lives outside the frame that may be jumped back into, so
// nothing it holds is lost to the jump.
jpeg_compress_struct compressor;
jpeg_error_mgr error_manager;

void check_scan_script(const jpeg_scan_info* before, int scans_before, bool loaded)
{
    if (!loaded || compressor.scan_info == before) {
        // A failed file, or an empty one, leaves the scan settings alone.
        FUZZ_CHECK(compressor.scan_info == before && compressor.num_scans == scans_before);
        return;
    }
    FUZZ_CHECK(compressor.num_scans >= 1 && compressor.num_scans <= 100);
    for (int i = 0; i < compressor.num_scans; ++i)
        FUZZ_CHECK(compressor.scan_info[i].comps_in_scan >= 1 &&
                   compressor.scan_info[i].comps_in_scan <= MAX_COMPS_IN_SCAN);
}

// No object with a destructor lives here: libjpeg's error exit jumps back to
// the setjmp below.
void run_loader(unsigned option_bits, unsigned quality)
{
    std::jmp_buf here;
    compressor.err = jpeg_std_error(&error_manager);
    error_manager.error_exit = fuzz::jump_error_exit;
    fuzz::jump_target = &here;
    if (setjmp(here) == 0) {
        jpeg_create_compress(&compressor);
        setup_jpeg_source_parameters(&compressor, (option_bits & options::COLOUR) ? RPPM_FORMAT : RPGM_FORMAT);
        jpeg_set_defaults(&compressor);
        compressor.image_width = 16;
        compressor.image_height = 16;

        const bool baseline = (option_bits & options::FORCE_BASELINE) != 0;
        const int scale = quality == 0 ? 100 : jpeg_quality_scaling(static_cast<int>(quality));
        jpeg_set_quality(&compressor, quality == 0 ? 75 : static_cast<int>(quality), baseline ? TRUE : FALSE);

        bool loaded;
        if ((option_bits & options::MODE) == options::MODE_QUANT_TABLES) {
            loaded = load_quant_table_file(&compressor, fuzz::scratch_path().c_str(), scale, baseline);
        } else {
            if (option_bits & options::PROGRESSIVE)
                jpeg_simple_progression(&compressor);
            const jpeg_scan_info* before = compressor.scan_info;
            const int scans_before = compressor.num_scans;
            loaded = load_scan_script_file(&compressor, fuzz::scratch_path().c_str());
            check_scan_script(before, scans_before, loaded);
        }

        if (loaded && (option_bits & options::COMPRESS)) {
            fuzz::install_discarding_destination(&compressor);
            jpeg_start_compress(&compressor, TRUE);
            fuzz::write_grey_rows(&compressor);
            jpeg_finish_compress(&compressor);
        }
    }
    // Here after the work or after libjpeg's error exit; either way the
    // compressor goes, as the program's exit would take it.
    fuzz::jump_target = nullptr;
    jpeg_destroy_compress(&compressor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::FatalReturns fatal_returns;
    const fuzz::ParamCase input = fuzz::decode_param_case(data, size);
    if (size < 2 || !fuzz::write_scratch(input.contents))
        return 0;
    switch (input.options & options::MODE) {
    case options::MODE_FILE_NUMBERS:
        read_numbers(false);
        break;
    case options::MODE_SCAN_NUMBERS:
        read_numbers(true);
        break;
    default:
        run_loader(input.options, input.quality);
        break;
    }
    return 0;
}
