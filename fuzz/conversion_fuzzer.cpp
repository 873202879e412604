// The whole conversion, in-process: the command line, the image and the files
// the command line names all come from the input (input_layout.h), and
// convert_image runs as the program runs it, into memory. So the row paths,
// the set-up, the parameter files, the Exif and ICC readers and the markers
// meet real images and real options together: PAM images with alpha meet
// --background as the program passes it to the reader.
//
// The image and the chosen files are written to this process's scratch files
// and named by the command line. A case whose options name any other file (an
// input or output path, a parameter file, standard input) is left out:
// arbitrary paths could block or be huge, and the kept inputs are replayed
// through the program itself. So are vectors that may ask for --help or
// --version, which end the process by design. Images above MAX_PIXELS are
// left out after their header, to keep runs fast, unless they are wider or
// taller than a JPEG can be, which is refused before anything is allocated;
// they are also too small for the read-ahead thread, which JFIFENC_THREADS=1
// turns off besides. The checks that an output is not an input need real
// output files and run only in the program.
//
// Each image is converted a second time in bands of one restart interval on
// three threads, which must write, print and return exactly what the run on
// one thread did, whether it finished or met a fault.
//
// A third run on one thread has one of its allocations fail, chosen by a hash
// of the input among those the first run made (support/failing_allocations.h):
// it must end as the program would, by std::bad_alloc out of convert_image
// (which convert_file turns into "out of memory"), by a fault of ours or
// libjpeg's, or finish with the first run's JPEG; never crash or leak.
//
// What a finished conversion promises: status 0 or 2, and a JPEG that
// libjpeg decodes without a warning to the image's size, one component for
// grey input or --grayscale and three otherwise. What is refused up front
// never gets that far: a comment longer than a marker holds, an image beyond
// the JPEG limit.
//
// Linked with -Wl,--wrap=jpeg_std_error (jump_std_error.h): libjpeg's error
// exit jumps back to compress_here, whose frames down to libjpeg hold nothing
// with a destructor; pm_error throws.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "driver/conversion.h"
#include "markers/extra_markers.h"
#include "driver/options.h"
#include "driver/usage.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/input_layout.h"
#include "fuzz/jump_std_error.h"
#include "fuzz/temp_path.h"
#include "support/failing_allocations.h"
#include "toolkit/files.h"
#include "toolkit/init.h"
#include "toolkit/messages.h"
#include "toolkit/pnm.h"
#include "support/memory_sink.h"

namespace {

constexpr uint64_t MAX_PIXELS = 1 << 16;

struct StreamCloser {
    void operator()(FILE* stream) const { pm_close(stream); }
};

struct ScratchFiles {
    std::string image = fuzz::scratch_path("image");
    std::string qtables = fuzz::scratch_path("qtables");
    std::string scans = fuzz::scratch_path("scans");
    std::string exif = fuzz::scratch_path("exif");
    std::string icc = fuzz::scratch_path("icc");
};

const ScratchFiles& scratch()
{
    static const ScratchFiles files;
    return files;
}

// True when the path option is absent and not chosen, or names the chosen
// scratch file.
bool only_scratch(const char* given, bool chosen, const std::string& path)
{
    return chosen ? (given && path == given) : given == nullptr;
}

bool names_only_scratch_files(const RunRequest& request, unsigned flags)
{
    const ConversionOptions& options = request.options;
    namespace chosen = fuzz::conversion_options;
    const ScratchFiles& files = scratch();
    return request.inputs == std::vector<std::string>{files.image} &&
           (request.output_path == nullptr || std::strcmp(request.output_path, "-") == 0) &&
           only_scratch(options.quant_table_path, flags & chosen::QTABLES, files.qtables) &&
           only_scratch(options.scan_script_path, flags & chosen::SCANS, files.scans) &&
           only_scratch(options.exif_path, flags & chosen::EXIF, files.exif) &&
           only_scratch(options.icc_path, flags & chosen::ICC, files.icc) && options.xmp_path == nullptr &&
           options.metadata_path == nullptr;
}

bool write_files(const fuzz::ConversionCase& input)
{
    namespace chosen = fuzz::conversion_options;
    const ScratchFiles& files = scratch();
    return fuzz::write_file(files.image, input.image) &&
           (!(input.options & chosen::QTABLES) || fuzz::write_file(files.qtables, input.qtables)) &&
           (!(input.options & chosen::SCANS) || fuzz::write_file(files.scans, input.scans)) &&
           (!(input.options & chosen::EXIF) || fuzz::write_file(files.exif, input.exif)) &&
           (!(input.options & chosen::ICC) || fuzz::write_file(files.icc, input.icc));
}

jpeg_compress_struct compressor;
ConversionErrors error_manager;

// The exit status, or -1 when libjpeg's error exit ended the conversion. No
// object with a destructor lives here or between here and libjpeg.
int compress_here(const ConversionOptions& options, PnmReader& reader, const OutputSink* sink, ImageThreads threads)
{
    std::jmp_buf here;
    volatile int status = -1;
    fuzz::jump_target = &here;
    if (setjmp(here) == 0)
        status = convert_image(options, reader, &compressor, &error_manager, sink, nullptr, threads);
    fuzz::jump_target = nullptr;
    return status;
}

// How one conversion of the image went, and what it wrote and printed.
struct Outcome {
    bool skipped = false;  // too large to convert here
    bool fatal = false;    // ended by pm_error, where the program exits with status 1
    bool out_of_memory = false;  // std::bad_alloc came out of the conversion
    uint64_t allocations = 0;    // the allocations it made
    int status = -1;       // otherwise: the exit status, or -1 after libjpeg's jump
    PnmHeader header;
    std::vector<unsigned char> jpeg;  // all that reached the sink, up to a fault too
    std::string messages;
};

// fail_at: the allocation of the run that fails (1: its first), 0 for none.
Outcome convert_on(const ConversionOptions& options, const std::string& image, ImageThreads threads,
                   uint64_t fail_at = 0)
{
    Outcome outcome;
    MessageLog log;
    log.gather = true;
    log.input_name = image;
    const MessageScope scope(log);
    std::unique_ptr<FILE, StreamCloser> stream;
    PnmReader reader;
    const OutputSink sink{append_to_memory, &outcome.jpeg, "memory"};
    std::memset(&compressor, 0, sizeof compressor);
    failing_allocations::fail_allocation(fail_at);
    try {
        stream.reset(pm_openr(image.c_str()));
        if (const std::optional<PnmFault> fault = pnm_reader_open(reader, stream.get(), options.background))
            pm_input_error("%s", fault->message.c_str());
        outcome.header = reader.header;
        const bool beyond_jpeg =
            reader.header.width > JPEG_MAX_DIMENSION || reader.header.height > JPEG_MAX_DIMENSION;
        if (uint64_t(reader.header.width) * uint64_t(reader.header.height) > MAX_PIXELS && !beyond_jpeg) {
            outcome.skipped = true;
            return outcome;
        }
        outcome.status = compress_here(options, reader, &sink, threads);
        FUZZ_CHECK(!beyond_jpeg);
    } catch (const fuzz::FatalError&) {
        fuzz::jump_target = nullptr;  // its frame is gone
        outcome.fatal = true;
    } catch (const std::bad_alloc&) {
        fuzz::jump_target = nullptr;
        outcome.out_of_memory = true;
    }
    outcome.allocations = failing_allocations::allocations_counted();
    failing_allocations::fail_allocation(0);
    jpeg_destroy_compress(&compressor);  // harmless on the zeroed record of a run that never made one
    outcome.messages = std::move(log.gathered);
    return outcome;
}

// Decodes the whole JPEG; any libjpeg error aborts (no jump target is set).
void check_jpeg(const std::vector<unsigned char>& jpeg, const PnmHeader& header, const ConversionOptions& options)
{
    FUZZ_CHECK(jpeg.size() >= 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8 && jpeg[jpeg.size() - 2] == 0xFF &&
               jpeg[jpeg.size() - 1] == 0xD9);
    jpeg_decompress_struct decompressor;
    jpeg_error_mgr errors;
    decompressor.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompressor);
    jpeg_mem_src(&decompressor, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&decompressor, TRUE);
    FUZZ_CHECK(decompressor.image_width == static_cast<JDIMENSION>(header.width));
    FUZZ_CHECK(decompressor.image_height == static_cast<JDIMENSION>(header.height));
    const bool colour = header.components == 3 && !options.grayscale;
    FUZZ_CHECK(decompressor.num_components == (colour ? 3 : 1));
    jpeg_start_decompress(&decompressor);
    std::vector<JSAMPLE> row(size_t(decompressor.output_width) * size_t(decompressor.output_components));
    JSAMPROW rows[1] = {row.data()};
    while (decompressor.output_scanline < decompressor.output_height)
        jpeg_read_scanlines(&decompressor, rows, 1);
    jpeg_finish_decompress(&decompressor);
    FUZZ_CHECK(errors.num_warnings == 0);
    jpeg_destroy_decompress(&decompressor);
}

void convert(const fuzz::ConversionCase& input, uint64_t input_hash)
{
    const ScratchFiles& files = scratch();
    std::vector<std::string> storage =
        fuzz::conversion_arguments(input, files.qtables, files.scans, files.exif, files.icc);
    storage.push_back(files.image);
    std::vector<char*> vector;
    static char program_name[] = "jfifenc";
    vector.push_back(program_name);
    for (std::string& argument : storage)
        vector.push_back(argument.data());
    int count = static_cast<int>(vector.size());
    if (fuzz::may_end_process(vector) || !write_files(input))
        return;

    pnm_init(&count, vector.data(), jfifenc_identity());
    RunRequest request;
    interpret_command_line(count, vector.data(), &request);
    if (is_batch_run(request))
        return;  // the conversion of one image is what this harness checks
    const ConversionOptions& options = request.options;
    FUZZ_CHECK(!options.comment || std::strlen(options.comment) <= kMaxCommentBytes);
    if (!names_only_scratch_files(request, input.options))
        return;

    const Outcome alone = convert_on(options, scratch().image, ImageThreads{});
    if (alone.skipped)
        return;
    FUZZ_CHECK(!alone.out_of_memory);
    if (alone.allocations > 0) {
        const Outcome short_of_memory = convert_on(options, scratch().image, ImageThreads{}, 1 + input_hash % alone.allocations);
        if (!short_of_memory.out_of_memory && !short_of_memory.fatal && short_of_memory.status >= 0)
            FUZZ_CHECK(short_of_memory.status == alone.status && short_of_memory.jpeg == alone.jpeg);
    }
    if (!alone.fatal && alone.status >= 0) {
        FUZZ_CHECK(alone.status == 0 || alone.status == 2);
        check_jpeg(alone.jpeg, alone.header, options);
    }
    // Bands of one restart interval each on three threads, where the options
    // allow bands: the same bytes, messages and status, up to a fault too.
    unsigned bands = 0;
    const Outcome banded = convert_on(options, scratch().image, ImageThreads{3, 1, &bands});
    FUZZ_CHECK(banded.fatal == alone.fatal && banded.status == alone.status);
    FUZZ_CHECK(banded.jpeg == alone.jpeg);
    FUZZ_CHECK(banded.messages == alone.messages);
    if (alone.fatal)
        throw fuzz::FatalError{};  // as the program would end: status 1
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("JFIFENC_THREADS", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const fuzz::FatalReturns fatal_returns;
    const fuzz::ConversionCase input = fuzz::decode_conversion_case(data, size);
    uint64_t hash = 1469598103934665603u;  // FNV-1a
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211u;
    try {
        convert(input, hash);
    } catch (const fuzz::FatalError&) {
        // pm_error reported the fault; the process would have ended with status 1.
    }
    return 0;
}
