#include "driver/conversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "compressor/progress.h"
#include "compressor/setup.h"
#include "driver/extra_markers.h"
#include "driver/options.h"
#include "driver/output_among_inputs.h"
#include "driver/output_file.h"
#include "driver/pixel_path.h"
#include "driver/read_ahead.h"
#include "driver/temporary_cleanup.h"
#include "driver/usage.h"
#include "driver/written_summary.h"
#include "toolkit/files.h"
#include "toolkit/init.h"
#include "toolkit/messages.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_reader.h"
#include "toolkit/shown_name.h"
#include "toolkit/standard_descriptors.h"

namespace {

// Set while compression is under way, so that a fatal error anywhere (ours
// through pm_error, libjpeg's through its error exit) destroys the compressor
// on the way out. libjpeg's own error exit has destroyed it already, which
// jpeg_destroy_compress takes calmly.
jpeg_compress_struct* compressor_in_use = nullptr;

void destroy_compressor_in_use()
{
    if (compressor_in_use) {
        jpeg_destroy_compress(compressor_in_use);
        compressor_in_use = nullptr;
    }
}

}  // namespace

int conversion_exit_status(const jpeg_error_mgr& error_manager, bool other_warnings)
{
    return (error_manager.num_warnings > 0 || other_warnings) ? 2 : 0;
}

int convert_image(const ConversionOptions& options, PnmReader& reader, jpeg_compress_struct* compressor,
                  jpeg_error_mgr* error_manager, const OutputSink* sink, std::string* summary)
{
    const PnmHeader header = reader.header;
    // libjpeg would refuse these only once compression starts, naming no file.
    if (header.width > JPEG_MAX_DIMENSION)
        pm_input_error("width %d is above the JPEG limit of %ld", header.width, JPEG_MAX_DIMENSION);
    if (header.height > JPEG_MAX_DIMENSION)
        pm_input_error("height %d is above the JPEG limit of %ld", header.height, JPEG_MAX_DIMENSION);

    if (options.verbose)
        pm_message("Input file has format %c%c.\n"
                   "It has %d rows of %d columns of pixels with max sample value of %u.",
                   static_cast<char>(header.format >> 8), static_cast<char>(header.format & 0xFF),
                   header.height, header.width, header.maxval);

    const bool scan_script_applied =
        configure_compressor(compressor, error_manager, options, header.width, header.height, header.format, sink);

    const AddedMarkers markers = insert_extra_markers(compressor, options);
    const uint64_t samples = uint64_t(header.width) * uint64_t(header.height) * uint64_t(compressor->input_components);
    const bool read_ahead = read_ahead_wanted(available_cores(), std::getenv("JFIFENC_THREADS"), samples);
    write_image_rows(compressor, reader, read_ahead);

    jpeg_finish_compress(compressor);
    finish_progress(compressor);
    if (summary && options.verbose)
        *summary = written_summary(compressor, options, markers, sink_bytes_written(compressor));
    return conversion_exit_status(*error_manager, !scan_script_applied);
}

void run_conversion(int count, char** vector)
{
    // First of all: no file opened below may take descriptor 0, 1 or 2.
    const StandardDescriptors closed = pm_guard_standard_descriptors();
    pnm_init(&count, vector, jfifenc_identity());

    static ConversionOptions options;
    interpret_command_line(count, vector, &options);

    // Before anything is read: a refusal must not consume the input.
    refuse_output_among_inputs(options);
    static OutputFile output;
    open_output(options.output_path, closed.output_closed, &output);
    if (options.progress)
        install_temporary_cleanup();  // its handlers also end a progress line a signal cuts off

    // Typed alone at a terminal, the command would otherwise wait in silence.
    if (options.input_path == "-" && ::isatty(STDIN_FILENO))
        pm_message("reading a PNM image from the terminal; name a file, or end with Ctrl-D");

    pm_set_input_name(options.input_path == "-" ? "standard input" : pm_shown_name(options.input_path));
    FILE* input = pm_openr(options.input_path.c_str());
    options.input_path.clear();
    options.input_path.shrink_to_fit();

    PnmReader reader;
    if (const std::optional<PnmFault> fault = pnm_reader_open(reader, input))
        pm_input_error("%s", fault->message.c_str());

    static jpeg_compress_struct compressor;
    static jpeg_error_mgr error_manager;
    compressor_in_use = &compressor;
    std::atexit(destroy_compressor_in_use);
    std::string summary;
    const int status = convert_image(options, reader, &compressor, &error_manager, &output.sink, &summary);
    destroy_compressor_in_use();
    commit_output(&output);
    if (!summary.empty())
        pm_message("%s", summary.c_str());  // only once the JPEG is where it was asked to be

    if (input != stdin)
        std::fclose(input);

    std::exit(status);
}
