// One conversion, from an input name to a JPEG in place, as a unit: its
// record holds all it needs, and it ends by returning a status, whatever
// happened inside.
#pragma once

#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "compressor/conversion_options.h"
#include "compressor/destination.h"
#include "compressor/guarded_calls.h"
#include "pipeline/bands.h"
#include "output/output_file.h"
#include "toolkit/messages.h"
#include "toolkit/pnm_reader.h"

// Everything one conversion needs and makes. The options are shared by the
// conversions of a run and only read; the rest is this conversion's own, so
// several run side by side on different threads.
struct Conversion {
    const ConversionOptions* options = nullptr;
    std::string input_path;           // "-": standard input
    const char* output_path = nullptr;  // nullptr or "-": standard output
    bool standard_output_closed = false;  // it was closed when the process started
    // --metadata=DIR: where the image was found (ImageJob::metadata_place),
    // and the image of the run that took its camera JPEG before it, or "".
    std::string metadata_place;
    std::string camera_jpeg_shared_with;
    // Threads the image may use (image_threads): 0 lets --jobs' default,
    // every available core, stand; 1 keeps it on the calling thread.
    int threads = 0;
    size_t band_bytes = BAND_BYTES;   // the size of a band, when bands apply
    MessageLog log;                   // where its messages go, and the input's name in them

    FILE* input = nullptr;
    PnmReader reader;
    OutputFile output;
    jpeg_compress_struct compressor{};
    ConversionErrors errors{};
    bool compressor_created = false;
};

// Runs the conversion the record describes and returns its exit status: 0,
// 2 (written, with warnings) or 1 (failed). Every failure, ours or libjpeg's,
// ends here: the message is in the log, the compressor destroyed, a temporary
// output removed, the input closed. Messages go to conversion.log, which
// this makes current on the calling thread while it runs.
int convert_file(Conversion& conversion);

// The threads an image may use and the size of its bands.
struct ImageThreads {
    unsigned threads = 1;  // 1: the calling thread alone
    size_t band_bytes = BAND_BYTES;
    unsigned* bands = nullptr;  // when given, set to the bands the image went in (0: none)
};

// Compresses the image reader has opened (its header read) as options ask,
// into sink, and returns the exit status. With more than one thread, a large
// image is read on a second thread, or, when its restart markers allow,
// compressed in bands on every thread (write_image_in_bands); the bytes are
// the same either way. The caller owns compressor and
// errors and destroys the compressor afterwards, on every path: a fatal error
// (pm_error, or libjpeg's error exit through a guarded call) leaves it to the
// caller. With summary, and --verbose, *summary gets the line that says what
// was written (written_summary), for the caller to print once the output is final.
int convert_image(const ConversionOptions& options, PnmReader& reader, jpeg_compress_struct* compressor,
                  ConversionErrors* errors, const OutputSink* sink, std::string* summary = nullptr,
                  ImageThreads threads = {});
