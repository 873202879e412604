#include "driver/options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "driver/extra_markers.h"
#include "toolkit/decimal_number.h"
#include "toolkit/messages.h"
#include "toolkit/option_parser.h"
#include "toolkit/shown_name.h"

namespace {

J_DCT_METHOD interpret_dct(const char* text)
{
    if (!text || std::strcmp(text, "int") == 0)
        return JDCT_ISLOW;
    if (std::strcmp(text, "fast") == 0)
        return JDCT_IFAST;
    if (std::strcmp(text, "float") == 0)
        return JDCT_FLOAT;
    pm_error("Invalid value for the --dct option: '%s'.", text);
}

// The number counts thousands of bytes, or millions with an "m" right after
// it; anything else after the number is ignored. A sign is refused: a limit
// cannot be negative, and -1 would silently mean "no limit".
long interpret_maxmemory(const char* text)
{
    if (!text)
        return -1;
    const DecimalNumber count = read_decimal(text);
    if (!count.found || !count.fits || count.typed[0] == '+' || count.typed[0] == '-')
        pm_error("Invalid value for --maxmemory option: '%s'.", text);
    const char suffix = *count.end;
    const long unit = (suffix == 'm' || suffix == 'M') ? 1000L * 1000L : 1000L;
    long bytes;
    if (__builtin_mul_overflow(count.value, unit, &bytes))
        pm_error("Invalid value for --maxmemory option: '%s'.", text);
    return bytes;
}

void interpret_restart(const char* text, ConversionOptions* options)
{
    if (!text)
        return;
    const DecimalNumber count = read_decimal(text);
    if (!count.found)
        pm_error("Invalid value for the --restart option : '%s'.", text);
    // Negative numbers are out of range too; the range test comes before the
    // suffix test.
    if (!count.fits || count.value < 0 || count.value > 65535)
        pm_error("--restart value %.*s is out of range.", static_cast<int>(count.typed.size()),
                 count.typed.data());
    const char* suffix = count.end;
    if (*suffix == '\0') {
        options->restart_kind = RESTART_IN_ROWS;
    } else if ((*suffix == 'b' || *suffix == 'B') && suffix[1] == '\0') {
        options->restart_kind = RESTART_IN_BLOCKS;
    } else {
        pm_error("Invalid --restart value '%s'.", text);
    }
    options->restart_count = static_cast<unsigned>(count.value);
}

// One number serves every quantization slot, as it always did; a list gives
// slot k its k-th number, the last one repeating.
void interpret_qualities(const OptionNumberList& qualities, ConversionOptions* options)
{
    options->quality = qualities.count > 0 ? qualities.values[0] : -1;
    for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot)
        options->slot_quality[slot] =
            qualities.count > 1 ? qualities.values[std::min(slot, qualities.count - 1)] : -1;
}

// A second argument such as "photo.jpg" is most likely meant as the output.
bool looks_like_output_name(std::string_view argument)
{
    for (std::string_view ending : {".jpg", ".jpeg", ".jfif"}) {
        if (argument.size() > ending.size() &&
            std::equal(ending.begin(), ending.end(), argument.end() - ending.size(),
                       [](char e, char a) { return e == std::tolower(static_cast<unsigned char>(a)); }))
            return true;
    }
    return false;
}

}  // namespace

void interpret_command_line(int count, char** vector, ConversionOptions* options)
{
    // The parser compacts the vector it is given; it works on a copy so the
    // caller's vector stays as it was.
    std::vector<char*> arguments(vector, vector + count);
    int remaining = count;

    const char* dct_text = nullptr;
    const char* maxmemory_text = nullptr;
    const char* restart_text = nullptr;
    OptionNumberList qualities;

    const OptionEntry table[] = {
        {"verbose", OPT_FLAG, &options->verbose, 0},
        {"quality", OPT_UINT_LIST, &qualities, 0},
        {"baseline", OPT_FLAG, &options->force_baseline, 0},
        {"progressive", OPT_FLAG, &options->progressive, 0},
        {"arithmetic", OPT_FLAG, &options->arithmetic, 0},
        {"dct", OPT_STRING, &dct_text, 0},
        {"grayscale", OPT_FLAG, &options->grayscale, 0},
        {"greyscale", OPT_FLAG, &options->grayscale, 0},
        {"maxmemory", OPT_STRING, &maxmemory_text, 0},
        {"tracelevel", OPT_UINT, &options->trace_level, 0},
        {"qslots", OPT_STRING, &options->slot_spec, 0},
        {"qtables", OPT_STRING, &options->quant_table_path, 0},
        {"sample", OPT_STRING, &options->sample_spec, 0},
        {"scans", OPT_STRING, &options->scan_script_path, 0},
        {"smooth", OPT_UINT, &options->smoothing, 0},
        {"optimize", OPT_FLAG, &options->optimize, 0},
        {"optimise", OPT_FLAG, &options->optimize, 0},
        {"restart", OPT_STRING, &restart_text, 0},
        {"comment", OPT_STRING, &options->comment, 0},
        {"exif", OPT_STRING, &options->exif_path, 0},
        {"icc", OPT_STRING, &options->icc_path, 0},
        {"output", OPT_STRING, &options->output_path, 0},
        {"progress", OPT_FLAG, &options->progress, 0},
        // The spellings that other JPEG tools, and most programs, take.
        {"o", OPT_STRING, &options->output_path, OPT_ALIAS},
        {"outfile", OPT_STRING, &options->output_path, OPT_ALIAS},
        {"q", OPT_UINT_LIST, &qualities, OPT_ALIAS},
        {"v", OPT_FLAG, &options->verbose, OPT_ALIAS},
        {"prog", OPT_FLAG, &options->progressive, OPT_ALIAS},
        {nullptr, OPT_END, nullptr, 0},
    };

    options->verbose = 0;
    options->force_baseline = 0;
    options->progressive = 0;
    options->arithmetic = 0;
    options->grayscale = 0;
    options->trace_level = 0;
    options->slot_spec = nullptr;
    options->quant_table_path = nullptr;
    options->sample_spec = nullptr;
    options->scan_script_path = nullptr;
    options->smoothing = -1;
    options->optimize = 0;
    options->comment = nullptr;
    options->exif_path = nullptr;
    options->icc_path = nullptr;
    options->output_path = nullptr;
    options->progress = 0;

    optParseOptions2(&remaining, arguments.data(), OptionSettings{table});
    interpret_qualities(qualities, options);

    if (remaining > 2) {
        if (looks_like_output_name(arguments[2]))
            pm_message("to write the JPEG to '%s', use --output=%s or > %s", pm_shown_name(arguments[2]).c_str(),
                       pm_shown_name(arguments[2]).c_str(), pm_shown_name(arguments[2]).c_str());
        pm_error("Too many arguments.  The only argument accepted"
                 "is the input file specification.");
    }
    options->input_path = std::string(remaining == 2 ? arguments[1] : "-");

    options->dct_method = interpret_dct(dct_text);
    options->max_memory_bytes = interpret_maxmemory(maxmemory_text);
    options->restart_kind = RESTART_NOT_GIVEN;
    interpret_restart(restart_text, options);

    if (options->output_path && *options->output_path == '\0')
        pm_error("Invalid value for the --output option: ''.");

    // Refused here, before anything is read, rather than by libjpeg once
    // compression has started.
    if (options->comment) {
        const size_t length = std::strlen(options->comment);
        if (length > kMaxCommentBytes)
            pm_error("--comment text of %zu bytes is longer than a comment marker holds (%zu bytes)", length,
                     kMaxCommentBytes);
    }

    if (options->smoothing > 100)
        pm_error("Smoothing factor %d is greater than 100 (%%).", options->smoothing);

    // Standard input can be read for one of the three only.
    const bool image_from_stdin = options->input_path == "-";
    const bool exif_from_stdin = options->exif_path && std::strcmp(options->exif_path, "-") == 0;
    const bool icc_from_stdin = options->icc_path && std::strcmp(options->icc_path, "-") == 0;
    if (image_from_stdin && exif_from_stdin)
        pm_error("Cannot have both input image and exif header be from Standard Input.");
    if (image_from_stdin && icc_from_stdin)
        pm_error("Cannot have both input image and ICC profile be from Standard Input.");
    if (exif_from_stdin && icc_from_stdin)
        pm_error("Cannot have both exif header and ICC profile be from Standard Input.");
}
