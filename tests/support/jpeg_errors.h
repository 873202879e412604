// libjpeg ends the process on a fatal error unless error_exit leaves by other
// means. The tests, the fuzz harnesses and the benchmark all want the error
// back instead: these managers jump to a setjmp of the caller's, from which no
// C++ object with a destructor may stand between it and libjpeg.
// Header-only and free of GoogleTest, so every build links it with its own flags.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

// An error manager that keeps libjpeg's message and jumps back to jump:
//     JpegErrorCatcher error;
//     info.err = catch_jpeg_errors(&error);
//     if (setjmp(error.jump)) { ...error.message...; jpeg_destroy_...(&info); }
struct JpegErrorCatcher {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is one to the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void jump_to_catcher(j_common_ptr info)
{
    auto* catcher = reinterpret_cast<JpegErrorCatcher*>(info->err);
    (*info->err->format_message)(info, catcher->message);
    std::longjmp(catcher->jump, 1);
}

inline jpeg_error_mgr* catch_jpeg_errors(JpegErrorCatcher* catcher)
{
    jpeg_error_mgr* manager = jpeg_std_error(&catcher->manager);
    manager->error_exit = jump_to_catcher;
    catcher->message[0] = '\0';
    return manager;
}

// For an error manager the caller does not own (one the code under test
// installs), where no catcher can surround it: error_exit prints libjpeg's
// message as the standard one does, then jumps to jpeg_error_target, which
// the caller sets around the calls into libjpeg and clears after them.
inline std::jmp_buf* jpeg_error_target = nullptr;

[[noreturn]] inline void jump_to_error_target(j_common_ptr info)
{
    (*info->err->output_message)(info);
    if (!jpeg_error_target)
        std::abort();  // no frame to return to: a libjpeg error where none can happen
    std::longjmp(*jpeg_error_target, 1);
}
