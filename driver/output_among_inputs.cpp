/*
 * Stops the run when the output turns out to be a file the run reads, asking the system which file
 * each name leads to. The first form passes on the options' own paths; the second does the work.
 * It looks up the output first, so most of the check is skipped when there is no file to lose.
 */
#include "driver/output_among_inputs.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

namespace {

struct NamedInput {
    const char* path;  // nullptr: not given
    const char* role;
    bool dash_is_standard_input;
};

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void refuse_output_among_inputs(const ConversionOptions& options)
{
    refuse_output_among_inputs(options, options.input_path.c_str(), options.output_path);
}

void refuse_output_among_inputs(const ConversionOptions& options, const char* image_path, const char* output)
{
    if (!output || std::strcmp(output, "-") == 0)
        return;
    struct stat output_status;
    if (::stat(output, &output_status) != 0 || S_ISCHR(output_status.st_mode))
        return;

    // The order decides which role is named when several inputs match. Where the flag is false,
    // "-" is an ordinary file name.
    const NamedInput inputs[] = {
        {image_path, "input image", true},
        {options.quant_table_path, "quantization table file", false},
        {options.scan_script_path, "scan script", false},
        {options.exif_path, "Exif header file", true},
        {options.icc_path, "ICC profile", true},
        {options.xmp_path, "XMP file", true},
        {options.metadata_path, "metadata file", true},
    };
    for (const NamedInput& input : inputs) {
        if (!input.path)
            continue;
        const bool standard_input = input.dash_is_standard_input && std::strcmp(input.path, "-") == 0;
        struct stat input_status;
        // With standard input redirected from photo.ppm and output photo.ppm, only the descriptor
        // reveals the match. An input that cannot be looked up is skipped without a message.
        const int found = standard_input ? ::fstat(STDIN_FILENO, &input_status) : ::stat(input.path, &input_status);
        if (found != 0 || !same_file(input_status, output_status))
            continue;
        const std::string input_name = standard_input ? std::string("standard input") : pm_quoted_name(input.path);
        // Input a.ppm with output ./a.ppm is one file under two spellings, so the message adds the
        // second.
        const std::string also = std::strcmp(input.path, output) == 0 ? "" : " (as " + pm_quoted_name(output) + ")";
        pm_error("%s is both the %s and the output%s", input_name.c_str(), input.role, also.c_str());
    }
}
