/*
 * Turns libjpeg's fatal errors into jumps out of its C frames. Once use_conversion_errors has
 * installed the handlers, a fatal error prints its message and reaches jpeg_abandon_conversion,
 * which jumps to the landing held in ConversionErrors or, with none set, ends the process. Memory
 * exhaustion caught in C++ code is flagged before the jump, and jpeg_rethrow_out_of_memory turns
 * the flag back into bad_alloc after it.
 */
#include "compressor/guarded_calls.h"

#include <cstdlib>
#include <new>

#include <jerror.h>

#include "toolkit/shown_name.h"

namespace {

bool is_scan_script_fault(int message_code)
{
    switch (message_code) {
    case JERR_BAD_SCAN_SCRIPT:
    case JERR_BAD_PROG_SCRIPT:
    case JERR_BAD_PROGRESSION:
    case JERR_MISSING_DATA:
        return true;
    default:
        return false;
    }
}

// libjpeg's warnings and fatal errors keep their text; only the prefix that
// every line of the program carries is added, and the script's name before
// libjpeg's verdict on a script the user wrote.
void prefixed_output_message(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    const ConversionErrors* errors = conversion_errors_of(reinterpret_cast<j_compress_ptr>(info));
    const char* script = errors ? errors->scan_script_name : nullptr;
    // libjpeg's C frames may be on the stack here, so bad_alloc must not unwind through them; it
    // leaves by the jump instead.
    try {
        if (script && is_scan_script_fault(info->err->msg_code))
            pm_message("%s: %s", pm_shown_name(script).c_str(), text);
        else
            pm_message("%s", text);
    } catch (const std::bad_alloc&) {
        jpeg_abandon_out_of_memory(info);
    }
}

}  // namespace

void conversion_error_exit(j_common_ptr info)
{
    const ConversionErrors* errors = conversion_errors_of(reinterpret_cast<j_compress_ptr>(info));
    const int code = info->err->msg_code;
    const bool memory = code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY;
    // quiet_memory_errors silences only the message; the conversion is abandoned either way.
    if (!(errors && errors->quiet_memory_errors && memory))
        (*info->err->output_message)(info);
    jpeg_abandon_conversion(info);
}

void use_conversion_errors(j_compress_ptr compressor, ConversionErrors* errors)
{
    // jpeg_std_error fills in the default handlers, so the two replacements must come after it.
    compressor->err = jpeg_std_error(&errors->manager);
    errors->manager.output_message = prefixed_output_message;
    errors->manager.error_exit = conversion_error_exit;
    errors->landing = nullptr;
    errors->scan_script_name = nullptr;
    errors->out_of_memory = false;
    errors->quiet_memory_errors = false;
}

void jpeg_abandon_out_of_memory(j_common_ptr info)
{
    ConversionErrors* errors = conversion_errors_of(reinterpret_cast<j_compress_ptr>(info));
    if (!errors) {
        // Someone else's error manager: libjpeg's own word for it, through its exit.
        info->err->msg_code = JERR_OUT_OF_MEMORY;
        info->err->msg_parm.i[0] = 0;
        (*info->err->error_exit)(info);
        std::exit(EXIT_FAILURE);  // an error exit that returned
    }
    errors->out_of_memory = true;
    jpeg_abandon_conversion(info);
}

void jpeg_rethrow_out_of_memory(j_compress_ptr compressor)
{
    ConversionErrors* errors = conversion_errors_of(compressor);
    if (errors && errors->out_of_memory) {
        // Cleared before the throw, so one failure is not raised again by a later call.
        errors->out_of_memory = false;
        throw std::bad_alloc();
    }
}

void jpeg_abandon_conversion(j_common_ptr info)
{
    const ConversionErrors* errors = conversion_errors_of(reinterpret_cast<j_compress_ptr>(info));
    std::jmp_buf* landing = errors ? errors->landing : nullptr;
    // longjmp runs no destructors in the frames it skips.
    if (landing)
        std::longjmp(*landing, 1);
    std::exit(EXIT_FAILURE);
}
