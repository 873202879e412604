/*
 * Ties the exit status of a conversion to libjpeg's warning count: 0 for a freshly set up error
 * manager, 2 once one warning has gone through emit_message.
 */
#include <gtest/gtest.h>

#include "driver/image_start.h"
#include "support/test_compressor.h"

#include <jerror.h>

namespace {

TEST(ExitStatus, ZeroWithoutWarnings)
{
    jpeg_error_mgr error;
    jpeg_std_error(&error);
    EXPECT_EQ(conversion_exit_status(error), 0);
}

// A warning raised through libjpeg's own path (emit_message with level -1)
// is what turns the status into 2.
TEST(ExitStatus, TwoAfterALibjpegWarning)
{
    TestCompressor compressor;
    jpeg_compress_struct& info = compressor.info;
    jpeg_error_mgr& error = compressor.error;
    testing::internal::CaptureStderr();
    // emit_message takes its text from msg_code, so the code is set first; this message has no
    // parameters to fill in.
    error.msg_code = JWRN_TOO_MUCH_DATA;
    (*error.emit_message)(reinterpret_cast<j_common_ptr>(&info), -1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.num_warnings, 1);
    EXPECT_EQ(conversion_exit_status(error), 2);
    EXPECT_NE(printed.find("too many scanlines"), std::string::npos) << printed;
}

}  // namespace
