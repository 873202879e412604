// For harnesses linked with -Wl,--wrap=jpeg_std_error: every standard error
// manager the code under test installs gets the error exit that jumps back to
// the harness (fuzz::jump_error_exit). Include in one file per harness.
#pragma once

#include <jpeglib.h>

#include "fuzz/fuzz_support.h"

extern "C" jpeg_error_mgr* __real_jpeg_std_error(jpeg_error_mgr* error_manager);

extern "C" jpeg_error_mgr* __wrap_jpeg_std_error(jpeg_error_mgr* error_manager)
{
    jpeg_error_mgr* standard = __real_jpeg_std_error(error_manager);
    standard->error_exit = fuzz::jump_error_exit;
    return standard;
}
