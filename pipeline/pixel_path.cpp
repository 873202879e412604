#include "pipeline/pixel_path.h"

#include <cstddef>
#include <cstdint>

#include "compressor/guarded_calls.h"
#include "pipeline/read_ahead.h"
#include "toolkit/messages.h"

namespace {

void write_rows_here(j_compress_ptr compressor, PnmReader& reader)
{
    JSAMPARRAY buffer = nullptr;
    jpeg_guarded(compressor, [&] {
        buffer = (*compressor->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE,
                                                  static_cast<JDIMENSION>(reader.header.row_samples), 1);
    });
    while (compressor->next_scanline < compressor->image_height) {
        if (compressor->err->trace_level > 1)
            pm_message("Converting Row %u...", compressor->next_scanline);
        // libjpeg only reads the row, which may lie in the reader's buffer.
        PnmFault fault;
        JSAMPROW row = const_cast<JSAMPROW>(pnm_read_sample_row(reader, buffer[0], &fault));
        if (!row)
            pm_input_error("%s", fault.message.c_str());
        jpeg_guarded(compressor, [&] { jpeg_write_scanlines(compressor, &row, 1); });
        if (compressor->err->trace_level > 1)
            pm_message("Done.");
    }
}

}  // namespace

void write_image_rows(j_compress_ptr compressor, PnmReader& reader, bool read_ahead)
{
    if (!read_ahead || !write_rows_read_ahead(compressor, reader))
        write_rows_here(compressor, reader);
}
