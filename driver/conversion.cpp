#include "driver/conversion.h"

#include <cstdio>
#include <cstdlib>

#include "compressor/setup.h"
#include "driver/extra_markers.h"
#include "driver/options.h"
#include "driver/pixel_path.h"
#include "driver/usage.h"
#include "toolkit/files.h"
#include "toolkit/init.h"
#include "toolkit/messages.h"
#include "toolkit/pnm.h"

int conversion_exit_status(const jpeg_error_mgr& error_manager)
{
    return error_manager.num_warnings > 0 ? 2 : 0;
}

void run_conversion(int count, char** vector)
{
    pnm_init(&count, vector, jfifenc_identity());

    static ConversionOptions options;
    interpret_command_line(count, vector, &options);

    // libjpeg hands over 4 KiB at a time; a larger buffer saves most of the
    // write calls on a big image.
    std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);

    FILE* input = pm_openr(options.input_path.c_str());
    options.input_path.clear();
    options.input_path.shrink_to_fit();

    int width;
    int height;
    unsigned maxval;
    int format_code;
    pnm_readpnminit(input, &width, &height, &maxval, &format_code);

    if (options.verbose)
        pm_message("Input file has format %c%c.\n"
                   "It has %d rows of %d columns of pixels with max sample value of %u.",
                   static_cast<char>(format_code >> 8), static_cast<char>(format_code & 0xFF),
                   height, width, maxval);

    jpeg_compress_struct compressor;
    jpeg_error_mgr error_manager;
    configure_compressor(&compressor, &error_manager, options, width, height, maxval, format_code,
                         stdout);

    const JSAMPLE* table = build_rescale_table(maxval, &compressor);
    insert_extra_markers(&compressor, options);
    write_image_rows(&compressor, input, maxval, format_code, table);

    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);

    if (input != stdin)
        std::fclose(input);

    std::exit(conversion_exit_status(error_manager));
}
