/*
 * Takes a libjpeg compressor from creation to a started compression, ready for its rows. The
 * public overloads differ in where the JPEG goes and in whether the image is whole or a band, and
 * all lead to one function that applies the options in a fixed order. Parameter files come read
 * with the options or are read on the spot. Bad tables or parameter strings end the run, while a
 * refused scan script only turns the result false: the compression starts all the same.
 */
#include "compressor/setup.h"

#include <array>
#include <cstdint>

#include <jerror.h>

#include "compressor/adaptive_quantizer.h"
#include "compressor/adaptive_scans.h"
#include "compressor/component_strings.h"
#include "compressor/destination.h"
#include "compressor/guarded_calls.h"
#include "compressor/progress.h"
#include "compressor/quant_table_file.h"
#include "compressor/restart.h"
#include "compressor/scan_script_file.h"
#include "compressor/slot_quality.h"
#include "compressor/whole_image_buffer.h"
#include "toolkit/messages.h"
#include "toolkit/pnm.h"
#include "toolkit/shown_name.h"

// Must run before jpeg_set_defaults, which picks the JPEG's colour space from in_color_space.
// Bitmaps count as grayscale, one sample for each pixel.
void setup_jpeg_source_parameters(j_compress_ptr compressor, int format_code)
{
    switch (format_code) {
    case PBM_FORMAT:
    case RPBM_FORMAT:
    case PGM_FORMAT:
    case RPGM_FORMAT:
        compressor->input_components = 1;
        compressor->in_color_space = JCS_GRAYSCALE;
        break;
    case PPM_FORMAT:
    case RPPM_FORMAT:
        compressor->input_components = 3;
        compressor->in_color_space = JCS_RGB;
        break;
    default:
        pm_error("INTERNAL ERROR; invalid format in setup_jpeg_source_parameters()");
    }
}

// Shows whatever scan_info holds at the time of the call, so a progression set up without a file
// is listed too. num_scans is used only when there is a script.
void report_scan_script(j_compress_ptr compressor)
{
    if (!compressor->scan_info) {
        pm_message("No scan script is being used");
        return;
    }
    pm_message("A scan script with %d entries is being used:", compressor->num_scans);
    for (int i = 0; i < compressor->num_scans; ++i) {
        const jpeg_scan_info& scan = compressor->scan_info[i];
        pm_message("    Scan %2d: Ss=%2d Se=%2d Ah=%2d Al=%2d  %d components", i, scan.Ss, scan.Se,
                   scan.Ah, scan.Al, scan.comps_in_scan);
        for (int j = 0; j < scan.comps_in_scan; ++j)
            pm_message("        Color component %d index: %d", j, scan.component_index[j]);
    }
}

// Prints nothing and stops at no fault of the contents: faults stay in the result until a
// compressor uses it. A file whose option is absent leaves its member empty, which is how later
// code knows to skip it.
ParameterFiles read_parameter_files(const ConversionOptions& options)
{
    ParameterFiles files;
    if (options.quant_table_path)
        files.quant_tables = read_quant_table_file(options.quant_table_path);
    if (options.scan_script_path)
        files.scan_script = read_scan_script_file(options.scan_script_path);
    return files;
}

namespace {

// jpeg_start_compress allocates the whole-image buffer when the options need
// one: a limit that cannot hold it, or memory that cannot be had, is named
// for what it is, instead of libjpeg's "Backing store not supported".
void start_compressing(j_compress_ptr compressor, ConversionErrors* errors, const ConversionOptions& options)
{
    const WholeImageBuffer buffer = whole_image_buffer(compressor, errors->scan_script_name != nullptr,
                                                       options.optimize ? "--optimize" : "--adaptive");
    // A limit of 0 or less is not compared. A buffer exactly as large as the limit passes here,
    // but libjpeg needs memory for other things too and may still run out, which the test of
    // JERR_NO_BACKING_STORE below catches.
    if (buffer.bytes > 0 && options.max_memory_bytes > 0 &&
        buffer.bytes > static_cast<uint64_t>(options.max_memory_bytes))
        pm_input_error("%s", whole_image_buffer_above_limit(buffer, options.max_memory_bytes).c_str());
    // Quiet only around the start, and only when there is a buffer to name in a message of our
    // own. jpeg_call_returned comes back after a failure as well, so the flag is reset on both
    // paths.
    errors->quiet_memory_errors = buffer.bytes > 0;
    const bool started = jpeg_call_returned(compressor, [&] { jpeg_start_compress(compressor, TRUE); });
    errors->quiet_memory_errors = false;
    if (started)
        return;
    jpeg_rethrow_out_of_memory(compressor);
    const int code = compressor->err->msg_code;
    if (buffer.bytes > 0 && code == JERR_NO_BACKING_STORE)
        pm_input_error("%s", whole_image_buffer_above_limit(buffer, options.max_memory_bytes).c_str());
    if (buffer.bytes > 0 && code == JERR_OUT_OF_MEMORY)
        pm_input_error("%s", whole_image_buffer_not_allocated(buffer).c_str());
    pm_end_fatally();
}

// One of the two is given.
struct CompressorOutput {
    const OutputSink* sink = nullptr;
    MemoryOutput* memory = nullptr;
};

// What a compressor does as the image's own or as one of its bands.
struct CompressorRole {
    bool file_header = true;   // JFIF or Adobe marker, as the colour space has it
    bool scan_script = true;   // the --scans file installed, its faults said
    bool reports = true;       // the scan script said (--verbose), progress shown
    int trace_level = 0;       // libjpeg's
};

// --verbose lifts a trace level of 0 to 1 and leaves a given level, such as 3, alone. Of the
// bands, only the one with index 0 traces at that level, so that messages are not repeated for
// each band.
CompressorRole compressor_role(const ConversionOptions& options, const BandOfImage* band)
{
    const int trace_level = (options.trace_level == 0 && options.verbose) ? 1 : options.trace_level;
    if (!band)
        return CompressorRole{true, true, true, trace_level};
    // Level -1 still prints libjpeg's warnings, which are every band's.
    return CompressorRole{false, false, false, band->index == 0 ? trace_level : -1};
}

// The order matters: jpeg_set_defaults, jpeg_set_colorspace and
// jpeg_set_quality each reset settings that earlier calls made.
bool configure_compressor_for(j_compress_ptr compressor, ConversionErrors* errors,
                              const ConversionOptions& options, int width, int height,
                              int format_code, CompressorOutput output, const BandOfImage* band)
{
    const CompressorRole role = compressor_role(options, band);
    // A conversion made alone reads its files here; a run's come read.
    std::optional<ParameterFiles> read_here;
    if (!options.parameter_files)
        read_here = read_parameter_files(options);
    // Refers either to the run's files or to read_here, which therefore has to live until this
    // function ends.
    const ParameterFiles& files = options.parameter_files ? *options.parameter_files : *read_here;

    // Creation can already fail, so the error handler goes in first; libjpeg keeps it while it
    // clears the rest of the structure. It keeps client_data too, hence the explicit null
    // afterwards.
    use_conversion_errors(compressor, errors);
    jpeg_guarded(compressor, [&] { jpeg_create_compress(compressor); });
    compressor->client_data = nullptr;

    setup_jpeg_source_parameters(compressor, format_code);
    jpeg_guarded(compressor, [&] { jpeg_set_defaults(compressor); });

    compressor->image_width = static_cast<JDIMENSION>(width);
    compressor->image_height = static_cast<JDIMENSION>(height);
    compressor->arith_code = options.arithmetic ? TRUE : FALSE;
    compressor->data_precision = 8;
    compressor->dct_method = options.dct_method;

    errors->manager.trace_level = role.trace_level;

    // Sets the components afresh, with their sampling factors and table numbers, so the selectors
    // and sampling factors given as options must come later. By default RGB becomes YCbCr and gray
    // stays gray.
    jpeg_guarded(compressor, [&] {
        if (options.grayscale)
            jpeg_set_colorspace(compressor, JCS_GRAYSCALE);
        else
            jpeg_default_colorspace(compressor);
    });

    // -1 means no limit was given. The memory manager exists only once the compressor has been
    // created.
    if (options.max_memory_bytes != -1)
        compressor->mem->max_memory_to_use = options.max_memory_bytes;

    // --adaptive's coefficients are best coded with tables made for them;
    // arithmetic coding adapts by itself, and libjpeg refuses both at once.
    compressor->optimize_coding = (options.optimize || (options.adaptive && !options.arithmetic)) ? TRUE : FALSE;

    // Custom tables are taken as written unless a quality is given; table k
    // is scaled by slot k's quality.
    const int quality = options.quality == -1 ? 75 : options.quality;
    // With quality 75 for a slot, the scale is 200 - 2 * 75 = 50 percent, which halves the file's
    // entries. With no quality it is 100, although libjpeg's own tables are still made for 75.
    std::array<int, NUM_QUANT_TBLS> table_scales;
    for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot)
        table_scales[static_cast<size_t>(slot)] =
            options.quality == -1 ? 100 : jpeg_quality_scaling(quality_of_slot(options, slot));

    if (options.smoothing != -1)
        compressor->smoothing_factor = options.smoothing;

    const boolean force_baseline = options.force_baseline ? TRUE : FALSE;
    // jpeg_set_quality writes its tables from a single quality, so it would overwrite slot
    // qualities applied before it.
    jpeg_guarded(compressor, [&] {
        jpeg_set_quality(compressor, quality, force_baseline);
        apply_slot_qualities(compressor, options);
    });
    if (options.adaptive)
        use_adaptive_tables(compressor, options);

    // Comes after the other tables because the last one installed in a slot wins: the file's
    // tables replace those made from the quality. Slots the file does not fill keep theirs.
    if (files.quant_tables &&
        !use_quant_table_file(compressor, *files.quant_tables, table_scales, options.force_baseline != 0))
        pm_error("Can't use quantization table file '%s'.", pm_shown_name(options.quant_table_path).c_str());

    if (options.slot_spec && !apply_quant_table_selectors(compressor, options.slot_spec))
        pm_error("Bad quantization-table-selectors parameter string '%s'.", options.slot_spec);

    if (options.sample_spec && !apply_sampling_factors(compressor, options.sample_spec))
        pm_error("Bad sample-factors parameters string '%s' (HxV pairs such as 2x2,1x1,1x1, "
                 "or one of 4:4:4, 4:2:2, 4:2:0, 4:4:0, 4:1:1).",
                 options.sample_spec);

    // Factors of 1 everywhere keep chroma at full resolution, where libjpeg would halve it both
    // ways for YCbCr. Explicit sample factors take precedence.
    if (options.adaptive && !options.sample_spec && options.chroma_sampling == ChromaSampling::Whole)
        for (int c = 0; c < compressor->num_components; ++c) {
            compressor->comp_info[c].h_samp_factor = 1;
            compressor->comp_info[c].v_samp_factor = 1;
        }

    // The progression depends on the number of components and the colour space, both settled by
    // now. A script from a file, installed below, replaces it.
    if (options.progressive && options.adaptive)
        use_adaptive_scans(compressor);
    else if (options.progressive)
        jpeg_guarded(compressor, [&] { jpeg_simple_progression(compressor); });

    // Choosing the colour space sets these flags, so clearing them any earlier would be undone.
    if (!role.file_header) {
        compressor->write_JFIF_header = FALSE;
        compressor->write_Adobe_marker = FALSE;
    }

    // An installed script is a new copy at another address, so comparing pointers tells whether
    // the file really changed the scans. A file without entries changes nothing, and its name is
    // then not recorded for start_compressing.
    const jpeg_scan_info* scans_before = compressor->scan_info;
    const bool scan_script_failed =
        role.scan_script && files.scan_script && !use_scan_script_file(compressor, *files.scan_script);
    // Not fatal: the scans set up before stay in force, and the caller learns of the failure from
    // the result.
    if (scan_script_failed)
        pm_message("Error in scan script '%s'.", pm_shown_name(options.scan_script_path).c_str());
    else if (compressor->scan_info != scans_before)
        errors->scan_script_name = options.scan_script_path;

    apply_restart_setting(compressor, options);

    if (output.memory)
        jpeg_guarded(compressor, [&] { use_memory_destination(compressor, output.memory); });
    else
        use_sink_destination(compressor, output.sink);

    if (role.reports && options.verbose)
        report_scan_script(compressor);

    if (role.reports && options.progress)
        attach_progress(compressor);
    // Needs the destination and every setting in place, since libjpeg checks them and writes the
    // start of the stream here.
    start_compressing(compressor, errors, options);
    // libjpeg builds its compression modules during the start, so work on them has to wait until
    // it has returned.
    if (options.adaptive)
        install_adaptive_quantizer(compressor);
    return !scan_script_failed;
}

}  // namespace

bool configure_compressor(j_compress_ptr compressor, ConversionErrors* errors,
                          const ConversionOptions& options, int width, int height,
                          int format_code, const OutputSink* output)
{
    return configure_compressor_for(compressor, errors, options, width, height, format_code,
                                    CompressorOutput{output, nullptr}, nullptr);
}

bool configure_compressor(j_compress_ptr compressor, ConversionErrors* errors,
                          const ConversionOptions& options, int width, int height,
                          int format_code, MemoryOutput* output)
{
    return configure_compressor_for(compressor, errors, options, width, height, format_code,
                                    CompressorOutput{nullptr, output}, nullptr);
}

// Returns nothing because a band never installs the scan script, the one failure the result could
// tell of.
void configure_compressor(j_compress_ptr compressor, ConversionErrors* errors, const ConversionOptions& options,
                          int width, int height, int format_code, MemoryOutput* output, BandOfImage band)
{
    configure_compressor_for(compressor, errors, options, width, height, format_code,
                             CompressorOutput{nullptr, output}, &band);
}
