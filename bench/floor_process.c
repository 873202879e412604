/* The floor process: the least a program can do to turn a raw 8-bit PNM file
 * (P5 or P6, maxval 255) into the JPEG the converter writes by default, so
 * that what a whole converter process costs beyond it, start-up included,
 * can be measured. It checks only what it needs not to crash; the benchmark
 * compares its JPEG with the converter's, byte for byte.
 * Usage: jfifenc_floor FILE [OUT.jpg], standard output when OUT is not given. */
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

/* A header number, after white space and comments. */
static int header_number(FILE* f)
{
    int c = getc(f);
    for (;;) {
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = getc(f);
        else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = getc(f);
        else
            break;
    }
    int value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        c = getc(f);
    }
    return value;  /* the one white-space byte after it is consumed */
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    FILE* in = fopen(argv[1], "rb");
    if (!in || getc(in) != 'P')
        return 1;
    const int kind = getc(in);
    const int width = header_number(in);
    const int height = header_number(in);
    const int maxval = header_number(in);
    if ((kind != '5' && kind != '6') || width <= 0 || height <= 0 || maxval != 255)
        return 1;
    const int components = kind == '6' ? 3 : 1;
    FILE* out = argc == 3 ? fopen(argv[2], "wb") : stdout;
    if (!out)
        return 1;

    struct jpeg_compress_struct info;
    struct jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = (JDIMENSION)width;
    info.image_height = (JDIMENSION)height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, FALSE);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = (size_t)width * (size_t)components;
    JSAMPROW row = malloc(stride);
    while (info.next_scanline < info.image_height) {
        if (fread(row, 1, stride, in) != stride)
            return 1;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    free(row);
    fclose(in);
    return fclose(out) == 0 ? 0 : 1;
}
