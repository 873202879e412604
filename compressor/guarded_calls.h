// libjpeg's fatal errors, ended for one conversion instead of the process.
//
// libjpeg reports a fatal error through the error manager's error_exit, from
// deep in its own C frames, and expects it not to return. Ours prints the
// message (through pm_message, so it lands in the conversion's log) and
// jumps back to the guarded call that entered libjpeg. The jump crosses only
// libjpeg's frames and our callbacks, which hold nothing that needs
// destroying at that point; the guard then ends the conversion the way every
// other fault does (pm_end_fatally), in frames of ours.
#pragma once

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include "toolkit/messages.h"

struct ConversionErrors {
    jpeg_error_mgr manager;  // first: libjpeg's pointer to it is a pointer to this
    std::jmp_buf* landing = nullptr;  // set while a guarded call runs
    // The --scans file once installed: libjpeg's verdicts on the script name it.
    const char* scan_script_name = nullptr;
    // A callback of ours ran out of memory inside libjpeg: the guard that
    // lands throws std::bad_alloc in frames of ours.
    bool out_of_memory = false;
    // Set while libjpeg allocates the whole-image buffer: its failures to get
    // memory are left unprinted, for the caller to tell them better.
    bool quiet_memory_errors = false;
};

// A compressor and its error manager that one scope owns (a band's, a
// trial's): destroyed on every way out; destroying one never created does
// nothing.
struct OwnedCompressor {
    jpeg_compress_struct compressor{};
    ConversionErrors errors{};
    OwnedCompressor() = default;
    OwnedCompressor(const OwnedCompressor&) = delete;
    OwnedCompressor& operator=(const OwnedCompressor&) = delete;
    ~OwnedCompressor() { jpeg_destroy_compress(&compressor); }
};

// Installs libjpeg's standard error manager in errors with our message
// output and error exit, and points compressor->err at it. A compressor
// someone else set up (a test's, a harness's) keeps the error exit it was
// given, and its calls are not guarded.
void use_conversion_errors(j_compress_ptr compressor, ConversionErrors* errors);

// libjpeg's error exit as use_conversion_errors installs it: it tells an
// error manager of ours from another.
[[noreturn]] void conversion_error_exit(j_common_ptr info);

// Our callbacks (a destination that cannot write) end the conversion through
// this after printing their message: it jumps as libjpeg's error exit does.
// Without a guarded call under way it ends the process with status 1.
[[noreturn]] void jpeg_abandon_conversion(j_common_ptr info);

// A callback of ours that met std::bad_alloc inside libjpeg leaves through
// this: the exception cannot cross libjpeg's C frames, so the guarded call
// that lands throws it again on our side.
[[noreturn]] void jpeg_abandon_out_of_memory(j_common_ptr info);

// Runs call, which enters libjpeg; returns false after a fatal libjpeg error
// (its message printed). setjmp lives in this frame: call must keep no object
// that needs destroying, which a lambda capturing by reference does not.
// The compressor's errors record, or nullptr when its error manager is not ours.
inline ConversionErrors* conversion_errors_of(j_compress_ptr compressor)
{
    jpeg_error_mgr* manager = compressor->err;
    if (!manager || manager->error_exit != conversion_error_exit)
        return nullptr;
    return reinterpret_cast<ConversionErrors*>(manager);
}

template <typename Call>
bool jpeg_call_returned(j_compress_ptr compressor, Call&& call)
{
    ConversionErrors* errors = conversion_errors_of(compressor);
    if (!errors) {
        call();
        return true;
    }
    std::jmp_buf* const outer = errors->landing;
    std::jmp_buf landing;
    errors->landing = &landing;
    if (setjmp(landing) != 0) {
        errors->landing = outer;
        return false;
    }
    call();
    errors->landing = outer;
    return true;
}

// Throws std::bad_alloc when a callback ran out of memory inside the
// guarded call that has just failed.
void jpeg_rethrow_out_of_memory(j_compress_ptr compressor);

// Runs call as above and ends the conversion when libjpeg failed.
template <typename Call>
void jpeg_guarded(j_compress_ptr compressor, Call&& call)
{
    if (!jpeg_call_returned(compressor, call)) {
        jpeg_rethrow_out_of_memory(compressor);
        pm_end_fatally();
    }
}
