/*
 * Two checks that end the run through pm_error when the output would cost a file that is already
 * there. The first compares the output's file status with that of each input given, so different
 * names for one file still match. The second looks at the first bytes of what the output names.
 * Both return quietly when there is nothing to refuse.
 */
#include "output/output_among_inputs.h"

#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "output/file_start.h"
#include "toolkit/messages.h"
#include "toolkit/files.h"
#include "toolkit/shown_name.h"

namespace {

struct NamedInput {
    const char* path;  // nullptr: not given
    const char* role;
    bool dash_is_standard_input;
};

// Where the JPEG goes, for the comparison: false when nothing there can be
// lost (a name that does not exist yet, a character device, standard output
// on anything but a regular file).
bool output_file_status(const char* output, struct stat* status)
{
    if (!output || std::strcmp(output, "-") == 0)
        return ::fstat(STDOUT_FILENO, status) == 0 && S_ISREG(status->st_mode);
    // Of named outputs that exist, only a character device is let through: /dev/null may be input
    // and output at once, while a FIFO is still compared.
    return ::stat(output, status) == 0 && !S_ISCHR(status->st_mode);
}

}  // namespace

void refuse_output_among_inputs(const ConversionOptions& options, const char* image_path, const char* output,
                                const char* list_path, const char* output_role)
{
    struct stat output_status;
    if (!output_file_status(output, &output_status))
        return;
    const bool standard_output = !output || std::strcmp(output, "-") == 0;

    // The flag tells for which inputs "-" means standard input; for the other two it is looked up
    // as a file of that name.
    const NamedInput inputs[] = {
        {image_path, "input image", true},
        {options.quant_table_path, "quantization table file", false},
        {options.scan_script_path, "scan script", false},
        {options.exif_path, "Exif header file", true},
        {options.icc_path, "ICC profile", true},
        {options.xmp_path, "XMP file", true},
        {options.metadata_path, "metadata file", true},
        {list_path, "list of files", true},
    };
    for (const NamedInput& input : inputs) {
        if (!input.path)
            continue;
        const bool standard_input = input.dash_is_standard_input && std::strcmp(input.path, "-") == 0;
        struct stat input_status;
        const int found = standard_input ? ::fstat(STDIN_FILENO, &input_status) : ::stat(input.path, &input_status);
        // An input whose status cannot be had is passed over here, not refused.
        if (found != 0 || !pm_same_file(input_status, output_status))
            continue;
        const std::string input_name = standard_input ? std::string("standard input") : pm_quoted_name(input.path);
        // standard_output must be tested first: it covers a null output, which strcmp could not
        // take. The output's own name is added only when it differs from the input's, as when
        // "b.ppm" is a link to "a.ppm".
        const std::string also = standard_output                     ? " (as standard output)"
                                 : std::strcmp(input.path, output) == 0 ? ""
                                                                        : " (as " + pm_quoted_name(output) + ")";
        pm_error("%s is both the %s and the %s%s", input_name.c_str(), input.role, output_role, also.c_str());
    }
}

void refuse_replacing_an_image(const char* output)
{
    if (!output || std::strcmp(output, "-") == 0)
        return;
    // What cannot be read cannot be judged; writing it is open_output's to refuse.
    FileStart start;
    // A JPEG passes this check, as does a file of no known kind; only PNM and PAM images go on to
    // the refusal.
    if (!read_file_start(output, &start) || !start.image_kind || std::string_view(start.image_kind) == "JPEG")
        return;
    pm_error("refusing to replace %s, a %s image, with a JPEG: -o is --output; "
             "write --optimize in full for optimized Huffman tables",
             pm_quoted_name(output).c_str(), start.image_kind);
}
