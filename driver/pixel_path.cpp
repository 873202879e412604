#include "driver/pixel_path.h"

#include "toolkit/messages.h"

JSAMPLE* build_rescale_table(unsigned maxval, j_compress_ptr compressor)
{
    auto* table = static_cast<JSAMPLE*>(
        (*compressor->mem->alloc_small)(reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE,
                                        (static_cast<size_t>(maxval) + 1) * sizeof(JSAMPLE)));
    // Below 2^24 for every maxval up to 65535, so 32 bits suffice.
    const uint32_t half = maxval / 2;
    for (uint32_t v = 0; v <= maxval; ++v)
        table[v] = static_cast<JSAMPLE>((v * MAXJSAMPLE + half) / maxval);
    return table;
}

void translate_row(const ToolkitPixel* row, JSAMPLE* out, JDIMENSION width, int components,
                   const JSAMPLE* table)
{
    // The toolkit never hands over a sample above maxval, so every index lies
    // inside the table.
    if (components == 1) {
        for (JDIMENSION i = 0; i < width; ++i)
            out[i] = table[row[i].b];
    } else if (components == 3) {
        for (JDIMENSION i = 0; i < width; ++i) {
            out[3 * i] = table[row[i].r];
            out[3 * i + 1] = table[row[i].g];
            out[3 * i + 2] = table[row[i].b];
        }
    } else {
        pm_error("INTERNAL ERROR: invalid number of input components in translate_row()");
    }
}

void write_image_rows(j_compress_ptr compressor, FILE* input, unsigned maxval, int format_code,
                      const JSAMPLE* table)
{
    const JDIMENSION width = compressor->image_width;
    JSAMPARRAY buffer = (*compressor->mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE,
        width * static_cast<JDIMENSION>(compressor->input_components), 1);
    ToolkitPixel* row = pm_allocrow(static_cast<int>(width), sizeof(ToolkitPixel));

    while (compressor->next_scanline < compressor->image_height) {
        if (compressor->err->trace_level > 1)
            pm_message("Converting Row %u...", compressor->next_scanline);
        pnm_readpnmrow(input, row, static_cast<int>(width), maxval, format_code);
        translate_row(row, buffer[0], width, compressor->input_components, table);
        jpeg_write_scanlines(compressor, buffer, 1);
        if (compressor->err->trace_level > 1)
            pm_message("Done.");
    }
    pm_freerow(row);
}
