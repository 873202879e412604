/*
 * Picks the sample format for an image, begins its compression into a file or memory, and turns
 * warnings into an exit status.
 */
#include "driver/image_start.h"

#include "compressor/setup.h"
#include "toolkit/pnm.h"

int format_for_compressor(const PnmHeader& header)
{
    if (header.format != PAM_FORMAT)
        return header.format;
    return header.components == 3 ? RPPM_FORMAT : RPGM_FORMAT;
}

int conversion_exit_status(const jpeg_error_mgr& error_manager, bool other_warnings)
{
    return (error_manager.num_warnings > 0 || other_warnings) ? 2 : 0;
}

ImageStart start_image(const ConversionOptions& options, const PnmHeader& header, jpeg_compress_struct* compressor,
                       ConversionErrors* errors, const OutputSink* sink, MemoryOutput* memory)
{
    ImageStart start;
    const int format = format_for_compressor(header);
    // A non-null memory decides the destination, and sink is then not used. The configuring call
    // must come before the markers, which libjpeg takes only between the start of compression and
    // the first row.
    start.scan_script_applied =
        memory ? configure_compressor(compressor, errors, options, header.width, header.height, format, memory)
               : configure_compressor(compressor, errors, options, header.width, header.height, format, sink);
    start.markers = insert_extra_markers(compressor, options);
    return start;
}
