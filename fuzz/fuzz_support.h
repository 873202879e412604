// Shared by the fuzz harnesses: fatal paths that return to the harness, and
// checks that stop the fuzzer when a parser breaks its own promises.
#pragma once

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "support/jpeg_errors.h"
#include "toolkit/messages.h"

namespace fuzz {

// pm_error ends the process unless a log is current on the thread; then it
// throws ConversionFailed, as in a conversion. Each harness runs an input
// with a log of its own current (FatalReturns), so a fatal error returns to
// the harness. Every frame it unwinds is C++ with RAII.
using FatalError = ConversionFailed;

struct FatalReturns {
    MessageLog log;  // not gathering: the lines go to standard error as the program writes them
    MessageScope scope{log};
};

// A broken promise of the code under test: report it and abort, which
// libFuzzer records as a crash with the input that caused it.
[[noreturn]] inline void violation(const char* what)
{
    std::fprintf(stderr, "FUZZ INVARIANT VIOLATED: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition)                                  \
    do {                                                       \
        if (!(condition))                                      \
            ::fuzz::violation(#condition " (" __FILE__ ")");   \
    } while (0)

// libjpeg's errors end the process through error_exit. A harness that calls
// libjpeg sets jump_target in a frame of its own (a frame with no C++ object
// that needs destroying between it and libjpeg) and installs jump_error_exit,
// the tests' own (support/jpeg_errors.h), so no exception ever crosses a
// libjpeg frame.
inline std::jmp_buf*& jump_target = jpeg_error_target;
constexpr auto jump_error_exit = jump_to_error_target;

// A destination that throws the compressed bytes away, so a failed
// compression leaves nothing to free.
inline void install_discarding_destination(j_compress_ptr compressor)
{
    static JOCTET sink[4096];
    static jpeg_destination_mgr destination;
    destination.init_destination = [](j_compress_ptr info) {
        info->dest->next_output_byte = sink;
        info->dest->free_in_buffer = sizeof sink;
    };
    destination.empty_output_buffer = [](j_compress_ptr info) -> boolean {
        info->dest->next_output_byte = sink;
        info->dest->free_in_buffer = sizeof sink;
        return TRUE;
    };
    destination.term_destination = [](j_compress_ptr) {};
    compressor->dest = &destination;
}

// Feeds image_height rows of mid-grey to a started compressor.
inline void write_grey_rows(j_compress_ptr compressor)
{
    static JSAMPLE samples[3 * 64];
    for (JSAMPLE& sample : samples)
        sample = 128;
    JSAMPROW rows[1] = {samples};
    while (compressor->next_scanline < compressor->image_height)
        jpeg_write_scanlines(compressor, rows, 1);
}

// What the option parser may answer by ending the process: an argument
// before "--" whose name, after one or two dashes and up to an "=", begins
// "help" or "version", or is "V". Wider than needed (a value that looks so is skipped
// too), which only leaves a few vectors out.
inline bool may_end_process(const std::vector<char*>& vector)
{
    for (size_t i = 1; i < vector.size(); ++i) {
        const char* argument = vector[i];
        if (std::strcmp(argument, "--") == 0)
            return false;
        if (argument[0] != '-')
            continue;
        const char* name = argument + (argument[1] == '-' ? 2 : 1);
        const size_t length = std::strcspn(name, "=");
        if (length == 1 && name[0] == 'V')  // the alias of --version
            return true;
        if (length > 0 && (std::strncmp(name, "help", std::min<size_t>(length, 4)) == 0 ||
                           std::strncmp(name, "version", std::min<size_t>(length, 7)) == 0) &&
            length <= 7)
            return true;
    }
    return false;
}

}  // namespace fuzz
