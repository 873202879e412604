#include "compressor/slot_quality.h"

namespace {

// The example tables of the JPEG standard (Annex K, tables K.1 and K.2), row
// by row, which jpeg_set_quality scales: luminance for slot 0, chrominance
// for slot 1.
constexpr unsigned int kStandardLuminance[DCTSIZE2] = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99,   //
};

constexpr unsigned int kStandardChrominance[DCTSIZE2] = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
};

}  // namespace

int quality_of_slot(const ConversionOptions& options, int slot)
{
    const int own = options.slot_quality[slot];
    return own != -1 ? own : options.quality;
}

void apply_slot_qualities(j_compress_ptr compressor, const ConversionOptions& options)
{
    // One number keeps jpeg_set_quality's tables, so its output stays as it was.
    if (options.slot_quality[0] == -1)
        return;
    const boolean force_baseline = options.force_baseline ? TRUE : FALSE;
    jpeg_add_quant_table(compressor, 0, kStandardLuminance,
                         jpeg_quality_scaling(quality_of_slot(options, 0)), force_baseline);
    jpeg_add_quant_table(compressor, 1, kStandardChrominance,
                         jpeg_quality_scaling(quality_of_slot(options, 1)), force_baseline);
}
