/*
 * Runs one libjpeg compression from memory to memory, calling the two hooks between its steps.
 */
#include "support/reference_encoder.h"

#include <cstdlib>

std::string reference_jpeg(const ReferenceImage& image,
                           const std::function<void(j_compress_ptr)>& adjust,
                           const std::function<void(j_compress_ptr)>& started)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = image.components;
    info.in_color_space = image.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set before; adjust comes after, or its
    // settings would be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, FALSE);
    if (adjust)
        adjust(&info);
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only between the start and the first scanline.
    if (started)
        started(&info);
    const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(image.components);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, though compression only reads the samples.
        JSAMPROW row = const_cast<JSAMPLE*>(image.samples.data()) + stride * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocated the buffer with malloc and jpeg_destroy_compress leaves it alone, so
    // it is copied and then freed here.
    std::string jpeg(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return jpeg;
}
