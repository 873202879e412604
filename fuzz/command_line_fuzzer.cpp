// The whole command-line interpretation on arbitrary argument vectors: the
// input bytes split on NUL are the arguments after the program name. pnm_init
// runs first when asked. Vectors that may ask for --help or --version (any
// shortening of them, before "--") are left out: those end the process with
// status 0 by design, after printing, which no hook intercepts. interpret_command_line
// then fills a fresh options record, which is checked; when asked, the record
// (with the options that name files removed) configures a compressor and a
// small image is compressed to /dev/null.
//
// configure_compressor installs the program's own error manager, whose error
// exit ends the conversion through pm_end_fatally, which the harness's fatal
// hook turns into an exception; the rows and the end of compression are
// guarded calls here as they are in the program. The harness is also linked
// with -Wl,--wrap=jpeg_std_error, so any other error manager jumps back to it.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compressor/setup.h"
#include "driver/options.h"
#include "driver/usage.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/input_layout.h"
#include "fuzz/jump_std_error.h"
#include "toolkit/init.h"

namespace {

namespace options = fuzz::command_options;

void check_record(const RunRequest& request, const std::vector<char*>& vector)
{
    const ConversionOptions& record = request.options;
    // Each image "-", or a copy of one of the arguments (an empty one included);
    // none when --files0-from names them, and "-" is never one of several.
    FUZZ_CHECK(request.files0_from ? request.inputs.empty() : !request.inputs.empty());
    for (const std::string& image : request.inputs) {
        FUZZ_CHECK(image == "-" || std::any_of(vector.begin() + 1, vector.end(),
                                               [&](const char* argument) { return image == argument; }));
        FUZZ_CHECK(image != "-" || request.inputs.size() == 1);
    }
    const bool image_from_stdin = !request.inputs.empty() && request.inputs.front() == "-";
    FUZZ_CHECK(request.jobs >= 0);
    FUZZ_CHECK(!is_batch_run(request) || !request.output_path);
    FUZZ_CHECK(record.dct_method == JDCT_ISLOW || record.dct_method == JDCT_IFAST ||
               record.dct_method == JDCT_FLOAT);
    FUZZ_CHECK(record.smoothing <= 100);
    FUZZ_CHECK(record.restart_kind == RESTART_IN_ROWS || record.restart_kind == RESTART_IN_BLOCKS ||
               record.restart_kind == RESTART_NOT_GIVEN);
    if (record.restart_kind != RESTART_NOT_GIVEN)
        FUZZ_CHECK(record.restart_count <= 65535);
    FUZZ_CHECK(record.verbose == 0 || record.verbose == 1);
    const bool exif_from_stdin = record.exif_path && std::strcmp(record.exif_path, "-") == 0;
    const bool icc_from_stdin = record.icc_path && std::strcmp(record.icc_path, "-") == 0;
    FUZZ_CHECK(!(image_from_stdin && exif_from_stdin));
    FUZZ_CHECK(!(image_from_stdin && icc_from_stdin));
    FUZZ_CHECK(!(exif_from_stdin && icc_from_stdin));
    const bool xmp_from_stdin = record.xmp_path && std::strcmp(record.xmp_path, "-") == 0;
    const bool metadata_from_stdin = record.metadata_path && std::strcmp(record.metadata_path, "-") == 0;
    FUZZ_CHECK(int{image_from_stdin} + int{exif_from_stdin} + int{icc_from_stdin} + int{xmp_from_stdin} +
                   int{metadata_from_stdin} <= 1);
}

bool discard(void*, const unsigned char*, size_t)
{
    return true;
}
const OutputSink null_output{discard, nullptr, "nowhere"};

jpeg_compress_struct compressor;
ConversionErrors error_manager;

// No object with a destructor lives here or in the frames between here and
// libjpeg: libjpeg's error exit jumps back to the setjmp below. A fatal error
// of the set-up (pm_error) is thrown and passes through this frame, so the
// caller destroys the compressor on that path.
void compress_with(const ConversionOptions& record, const fuzz::CommandCase& input)
{
    std::jmp_buf here;
    fuzz::jump_target = &here;
    if (setjmp(here) == 0) {
        configure_compressor(&compressor, &error_manager, record, input.width, input.height,
                             input.format_code, &null_output);
        jpeg_guarded(&compressor, [] {
            fuzz::write_grey_rows(&compressor);
            jpeg_finish_compress(&compressor);
        });
    }
    fuzz::jump_target = nullptr;
}

void interpret(const fuzz::CommandCase& input)
{
    std::vector<std::string> storage = input.arguments;
    std::vector<char*> vector;
    static char program_name[] = "jfifenc";
    vector.push_back(program_name);
    for (std::string& argument : storage)
        vector.push_back(argument.data());
    int count = static_cast<int>(vector.size());

    if (fuzz::may_end_process(vector))
        return;
    if (input.options & options::INIT) {
        const std::vector<char*> before = vector;
        pnm_init(&count, vector.data(), jfifenc_identity());
        FUZZ_CHECK(count == static_cast<int>(before.size()) && vector == before);
    }

    RunRequest request;
    const std::vector<char*> before = vector;
    interpret_command_line(count, vector.data(), &request);
    FUZZ_CHECK(vector == before);  // the caller's vector stays as it was
    check_record(request, vector);
    ConversionOptions& record = request.options;

    if (input.options & options::COMPRESS) {
        // Files named on the command line are not opened here: arbitrary
        // paths could block or be huge. The other harnesses read such files.
        record.quant_table_path = nullptr;
        record.scan_script_path = nullptr;
        record.exif_path = nullptr;
        record.icc_path = nullptr;
        record.xmp_path = nullptr;
        record.metadata_path = nullptr;
        std::memset(&compressor, 0, sizeof compressor);
        try {
            compress_with(record, input);
        } catch (const fuzz::FatalError&) {
            fuzz::jump_target = nullptr;  // its frame is gone
            jpeg_destroy_compress(&compressor);
            throw;
        }
        jpeg_destroy_compress(&compressor);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::FatalReturns fatal_returns;
    if (size < 2)
        return 0;
    const fuzz::CommandCase input = fuzz::decode_command_case(data, size);
    try {
        interpret(input);
    } catch (const fuzz::FatalError&) {
        // pm_error reported the fault; the process would have ended with status 1.
    }
    return 0;
}
