#include "driver/conversion.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <unistd.h>

#include "compressor/progress.h"
#include "compressor/setup.h"
#include "markers/extra_markers.h"
#include "pipeline/chroma_look.h"
#include "pipeline/pixel_path.h"
#include "pipeline/read_ahead.h"
#include "driver/image_dates.h"
#include "driver/image_start.h"
#include "driver/size_fitting.h"
#include "pipeline/threads.h"
#include "output/temporary_cleanup.h"
#include "driver/written_summary.h"
#include "toolkit/failure.h"
#include "toolkit/files.h"
#include "toolkit/pnm.h"
#include "toolkit/shown_name.h"

namespace {

// What a conversion opened or made, released on every way out of it.
struct ConversionRelease {
    Conversion& conversion;
    ~ConversionRelease()
    {
        if (conversion.compressor_created) {
            jpeg_destroy_compress(&conversion.compressor);
            conversion.compressor_created = false;
        }
        discard_output(&conversion.output);
        if (conversion.input) {
            if (conversion.input != stdin)
                pm_close(conversion.input);
            conversion.input = nullptr;
        }
    }
};

int convert_in_scope(Conversion& conversion)
{
    // With --metadata=DIR the image's own camera JPEG is read here, on the
    // image's thread, once for every compression of it (--size makes several).
    ImageMetadata own_metadata;
    ConversionOptions own_options;
    const bool own = metadata_from_folder(*conversion.options);
    if (own) {
        own_metadata = read_image_metadata(*conversion.options, conversion.input_path, conversion.metadata_place);
        own_metadata.shared_with = conversion.camera_jpeg_shared_with;
        own_options = *conversion.options;
        own_options.image_metadata = &own_metadata;
    }
    const ConversionOptions& options = own ? own_options : *conversion.options;
    open_output(conversion.output_path, conversion.standard_output_closed, &conversion.output);
    if (options.progress)
        install_temporary_cleanup();  // its handlers also end a progress line a signal cuts off

    const bool standard_input = conversion.input_path == "-";
    // Typed alone at a terminal, the command would otherwise wait in silence.
    if (standard_input && ::isatty(STDIN_FILENO))
        pm_message("reading a PNM image from the terminal; name a file, or end with Ctrl-D");

    conversion.log.input_name = standard_input ? "standard input" : pm_shown_name(conversion.input_path);
    conversion.input = pm_openr(conversion.input_path.c_str());
    const ImageDate opened = standard_input ? ImageDate{} : image_date_of(conversion.input);

    if (const std::optional<PnmFault> fault = pnm_reader_open(conversion.reader, conversion.input, options.background))
        pm_fail(*fault);

    conversion.compressor_created = true;  // from configure_compressor on
    std::string summary;
    const ImageThreads threads{image_threads(conversion.threads, available_cores(), std::getenv("JFIFENC_THREADS")),
                               conversion.band_bytes};
    const int status = convert_image(options, conversion.reader, &conversion.compressor, &conversion.errors,
                                     &conversion.output.sink, &summary, threads);
    jpeg_destroy_compress(&conversion.compressor);
    conversion.compressor_created = false;
    // Once the JPEG is in place nothing may fail for want of memory: the
    // gathered summary line gets its room first.
    if (!summary.empty() && conversion.log.gather)
        conversion.log.gathered.reserve(conversion.log.gathered.size() + summary.size() + 64);
    commit_output(&conversion.output);
    if (!conversion.output.to_standard_output && !conversion.output.temporary_path.empty() &&
        date_jpeg_before_changed_image(conversion.input_path, opened, conversion.output.final_path) &&
        options.verbose) {
        try {
            pm_message("the image changed while it was converted: its JPEG is dated before the change, so that "
                       "--update converts it again");
        } catch (const std::bad_alloc&) {
        }
    }
    if (!summary.empty())
        pm_message("%s", summary.c_str());  // only once the JPEG is where it was asked to be
    return status;
}

}  // namespace

int convert_image(const ConversionOptions& options, PnmReader& reader, jpeg_compress_struct* compressor,
                  ConversionErrors* errors, const OutputSink* sink, std::string* summary, ImageThreads threads)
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

    // --adaptive chooses the chroma sampling from the first rows, held in
    // the reader, for every compression of the image.
    std::optional<ConversionOptions> options_with_sampling;
    if (chroma_sampling_wanted(options, header)) {
        const SamplingChoice choice = look_at_chroma(reader);
        options_with_sampling = options;
        options_with_sampling->chroma_sampling = choice.sampling;
        if (options.verbose)
            pm_message("--adaptive: chroma sampling %s (%s)", chroma_sampling_name(choice.sampling), choice.reason);
    }
    const ConversionOptions& options_chosen = options_with_sampling ? *options_with_sampling : options;

    if (options.size_limit > 0) {
        if (threads.bands)
            *threads.bands = 0;  // the trials run on this thread, in memory
        return convert_image_to_size(options_chosen, reader, sink, options.verbose ? summary : nullptr);
    }

    // The image and its bands take the same --qtables and --scans files: a
    // conversion made outside a run reads them here, once.
    std::optional<ParameterFiles> files_read_here;
    std::optional<ConversionOptions> options_with_files;
    const ConversionOptions* image_options = &options_chosen;
    if (!options.parameter_files) {
        files_read_here = read_parameter_files(options);
        options_with_files = options_chosen;
        options_with_files->parameter_files = &*files_read_here;
        image_options = &*options_with_files;
    }
    const ImageStart start = start_image(*image_options, header, compressor, errors, sink, nullptr);
    const AddedMarkers& markers = start.markers;
    const BandPlan bands = bands_for(compressor, threads.threads, header.row_samples, threads.band_bytes);
    if (threads.bands)
        *threads.bands = bands.band_count >= 2 ? bands.band_count : 0;  // set before a fault can end the run
    const bool in_bands = bands.band_count >= 2 && write_image_in_bands(compressor, *image_options,
                                                                        format_for_compressor(header), reader,
                                                                        bands, threads.threads);
    if (!in_bands) {
        if (threads.bands)
            *threads.bands = 0;
        const uint64_t samples =
            uint64_t(header.width) * uint64_t(header.height) * uint64_t(compressor->input_components);
        write_image_rows(compressor, reader, read_ahead_wanted(threads.threads, samples));
        jpeg_guarded(compressor, [&] { jpeg_finish_compress(compressor); });
    }
    finish_progress(compressor);
    if (summary && options.verbose)
        *summary = written_summary(compressor, options, markers, sink_bytes_written(compressor));
    return conversion_exit_status(errors->manager,
                                  !start.scan_script_applied || markers.metadata_warned || options.dct_ignored);
}

int convert_file(Conversion& conversion)
{
    MessageScope scope(conversion.log);
    ConversionRelease release{conversion};
    try {
        return convert_in_scope(conversion);
    } catch (const ConversionFailed&) {
        return 1;
    } catch (const std::bad_alloc&) {
        // What the conversion made is released on the way out, as for any failure.
        const bool standard_input = conversion.input_path == "-";
        pm_out_of_memory(standard_input ? "standard input" : conversion.input_path.c_str());
        return 1;
    }
}
