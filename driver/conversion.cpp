#include "driver/conversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "compressor/setup.h"
#include "driver/extra_markers.h"
#include "driver/options.h"
#include "driver/pixel_path.h"
#include "driver/read_ahead.h"
#include "driver/usage.h"
#include "toolkit/files.h"
#include "toolkit/init.h"
#include "toolkit/messages.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_reader.h"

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
    // write calls on a big image. glibc ignores the size without a buffer.
    static char output_buffer[64 * 1024];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

    FILE* input = pm_openr(options.input_path.c_str());
    options.input_path.clear();
    options.input_path.shrink_to_fit();

    PnmReader reader;
    pnm_reader_open(reader, input);
    const PnmHeader header = reader.header;

    if (options.verbose)
        pm_message("Input file has format %c%c.\n"
                   "It has %d rows of %d columns of pixels with max sample value of %u.",
                   static_cast<char>(header.format >> 8), static_cast<char>(header.format & 0xFF),
                   header.height, header.width, header.maxval);

    jpeg_compress_struct compressor;
    jpeg_error_mgr error_manager;
    configure_compressor(&compressor, &error_manager, options, header.width, header.height, header.format,
                         stdout);

    const JSAMPLE* table = build_rescale_table(header.maxval, &compressor);
    insert_extra_markers(&compressor, options);
    const uint64_t samples = uint64_t(header.width) * uint64_t(header.height) * uint64_t(compressor.input_components);
    const bool read_ahead = read_ahead_wanted(available_cores(), std::getenv("JFIFENC_THREADS"), samples);
    write_image_rows(&compressor, reader, table, read_ahead);

    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);

    if (input != stdin)
        std::fclose(input);

    std::exit(conversion_exit_status(error_manager));
}
