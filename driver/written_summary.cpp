#include "driver/written_summary.h"

#include <string_view>

#include "toolkit/shown_name.h"

namespace {

// libjpeg's own reading of a quality: jpeg_set_quality takes 0 as 1 and
// anything above 100 as 100.
int quality_as_taken(int quality)
{
    if (quality == -1)
        return 75;
    return quality < 1 ? 1 : quality > 100 ? 100 : quality;
}

// What libjpeg writes a frame header for (jcmarker.c's choice of SOF): a
// table entry above 255, or a Huffman table slot above 1, is not baseline.
bool baseline_tables(j_compress_ptr compressor)
{
    for (int ci = 0; ci < compressor->num_components; ++ci) {
        const jpeg_component_info& component = compressor->comp_info[ci];
        if (component.dc_tbl_no > 1 || component.ac_tbl_no > 1)
            return false;
        const JQUANT_TBL* table = compressor->quant_tbl_ptrs[component.quant_tbl_no];
        if (!table)
            continue;
        for (UINT16 value : table->quantval)
            if (value > 255)
                return false;
    }
    return true;
}

std::string coding(j_compress_ptr compressor)
{
    std::string text;
    if (compressor->arith_code)
        text = compressor->progressive_mode ? "arithmetic progressive" : "arithmetic sequential";
    else if (compressor->progressive_mode)
        text = "progressive";
    else
        text = baseline_tables(compressor) ? "baseline" : "extended sequential (16-bit tables)";
    if (compressor->num_scans > 1)
        text += " in " + std::to_string(compressor->num_scans) + " scans";
    return text;
}

// One number, or a --quality list as every slot took it: the last number
// carries on to the slots after it, so repeats at the end are left out.
std::string qualities(const ConversionOptions& options)
{
    if (options.slot_quality[0] == -1)
        return std::to_string(quality_as_taken(options.quality));
    int taken[NUM_QUANT_TBLS];
    for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot)
        taken[slot] = quality_as_taken(options.slot_quality[slot]);
    int shown = NUM_QUANT_TBLS;
    while (shown > 1 && taken[shown - 1] == taken[shown - 2])
        --shown;
    std::string text = std::to_string(taken[0]);
    for (int slot = 1; slot < shown; ++slot) {
        text += ',';
        text += std::to_string(taken[slot]);
    }
    return text;
}

std::string tables(const ConversionOptions& options)
{
    const std::string quality = "quality " + qualities(options);
    if (!options.quant_table_path)
        return quality;
    const std::string file = "tables from " + pm_shown_name(options.quant_table_path);
    return options.quality == -1 ? file : file + " at " + quality;
}

// The usual names of the colour schemes: luminance factors, chrominance at 1x1.
std::string_view scheme_name(j_compress_ptr compressor)
{
    if (compressor->num_components == 1)
        return "grey";
    if (compressor->num_components != 3)
        return "custom sampling";
    for (int ci = 1; ci < 3; ++ci)
        if (compressor->comp_info[ci].h_samp_factor != 1 || compressor->comp_info[ci].v_samp_factor != 1)
            return "custom sampling";
    struct Scheme {
        int h, v;
        std::string_view name;
    };
    constexpr Scheme schemes[] = {{1, 1, "4:4:4"}, {2, 1, "4:2:2"}, {2, 2, "4:2:0"}, {1, 2, "4:4:0"}, {4, 1, "4:1:1"}};
    for (const Scheme& scheme : schemes)
        if (compressor->comp_info[0].h_samp_factor == scheme.h && compressor->comp_info[0].v_samp_factor == scheme.v)
            return scheme.name;
    return "custom sampling";
}

std::string sampling(j_compress_ptr compressor)
{
    std::string factors;
    for (int ci = 0; ci < compressor->num_components; ++ci) {
        const jpeg_component_info& component = compressor->comp_info[ci];
        if (ci > 0)
            factors += ',';
        factors += std::to_string(component.h_samp_factor);
        factors += 'x';
        factors += std::to_string(component.v_samp_factor);
    }
    return std::string(scheme_name(compressor)) + " (" + factors + ")";
}

std::string every(long count, const char* unit)
{
    return count == 1 ? std::string("restart every ") + unit
                      : "restart every " + std::to_string(count) + " " + unit + "s";
}

// The MCUs in one row of a scan: one for each max_h_samp_factor x 8 columns
// in an interleaved scan; in a scan of one component one for each of its
// blocks, h_samp_factor for every max_h_samp_factor x 8 columns.
long mcus_per_row(j_compress_ptr compressor, int components_in_scan, int component)
{
    const long mcu_columns = long{compressor->max_h_samp_factor} * DCTSIZE;
    const long per_mcu_columns = components_in_scan > 1 ? 1 : compressor->comp_info[component].h_samp_factor;
    return (long{compressor->image_width} * per_mcu_columns + mcu_columns - 1) / mcu_columns;
}

// libjpeg turns rows into an interval in MCUs for every scan, capped at the
// largest a DRI segment holds; the rows are told unless the cap cut them.
std::string restart_in_rows(j_compress_ptr compressor)
{
    constexpr long most_mcus = 65535;
    const long rows = compressor->restart_in_rows;
    int scans = 1;
    if (compressor->scan_info && compressor->num_scans > 0)
        scans = compressor->num_scans;
    int capped = 0;
    for (int scan = 0; scan < scans; ++scan) {
        int components = compressor->num_components;
        int first = 0;
        if (compressor->scan_info && compressor->num_scans > 0) {
            components = compressor->scan_info[scan].comps_in_scan;
            first = compressor->scan_info[scan].component_index[0];
        }
        capped += rows * mcus_per_row(compressor, components, first) > most_mcus;
    }
    if (capped == scans)
        return every(most_mcus, "MCU");
    const std::string text = every(rows, "MCU row");
    return capped == 0 ? text : text + " (at most " + std::to_string(most_mcus) + " MCUs)";
}

std::string restart(j_compress_ptr compressor)
{
    if (compressor->restart_in_rows > 0)
        return restart_in_rows(compressor);
    if (compressor->restart_interval > 0)
        return every(compressor->restart_interval, "MCU");
    return "no restart markers";
}

std::string added(const AddedMarkers& markers)
{
    std::string names;
    for (const auto& [present, name] : {std::pair{markers.comment, " COM"}, std::pair{markers.exif, " Exif"},
                                        std::pair{markers.xmp, " XMP"}, std::pair{markers.icc, " ICC"}})
        if (present)
            names += name;
    return names.empty() ? "no markers added" : "markers" + names;
}

}  // namespace

std::string written_summary(j_compress_ptr compressor, const ConversionOptions& options,
                            const AddedMarkers& markers, uint64_t bytes)
{
    return "wrote " + std::to_string(bytes) + " bytes: " + coding(compressor) + ", " + tables(options) +
           (options.adaptive ? " (adaptive)" : "") + ", " +
           sampling(compressor) + ", " + restart(compressor) + ", " + added(markers);
}
