// The progress report: figures from libjpeg's pass counters, shown at most
// ten times a second, and 100% only at the end.
#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "compressor/progress.h"
#include "toolkit/messages.h"
#include "support/test_compressor.h"

namespace {

int count_updates(const std::string& printed)
{
    int updates = 0;
    for (char c : printed)
        updates += c == '\r';
    return updates;
}

TEST(Progress, FiguresFollowThePassCounters)
{
    TestCompressor compressor;
    attach_progress(&compressor.info);
    jpeg_progress_mgr* monitor = compressor.info.progress;
    ASSERT_NE(monitor, nullptr);
    auto common = reinterpret_cast<j_common_ptr>(&compressor.info);

    // Third pass of four, half done: (2 + 0.5) / 4.
    monitor->total_passes = 4;
    monitor->completed_passes = 2;
    monitor->pass_limit = 10;
    monitor->pass_counter = 5;
    testing::internal::CaptureStderr();
    (*monitor->progress_monitor)(common);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\rjfifenc:  62%");

    // A finished last pass still shows 99 until the run is over.
    monitor->completed_passes = 3;
    monitor->pass_counter = 10;
    testing::internal::CaptureStderr();
    finish_progress(&compressor.info);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\rjfifenc: 100%\n");
}

TEST(Progress, AtMostTenUpdatesASecond)
{
    TestCompressor compressor;
    attach_progress(&compressor.info);
    jpeg_progress_mgr* monitor = compressor.info.progress;
    auto common = reinterpret_cast<j_common_ptr>(&compressor.info);
    monitor->total_passes = 1;
    monitor->pass_limit = 100000;

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    for (long row = 0; row < monitor->pass_limit; ++row) {
        monitor->pass_counter = row;
        (*monitor->progress_monitor)(common);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string printed = testing::internal::GetCapturedStderr();
    const long tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    EXPECT_GE(count_updates(printed), 1);
    EXPECT_LE(count_updates(printed), 1 + tenths) << printed;
    EXPECT_TRUE(std::regex_match(printed, std::regex("(\rjfifenc: +[0-9]+%)+")));

    // The line is left open, as a run in progress leaves it; close it so that
    // the next test's messages start on a line of their own.
    testing::internal::CaptureStderr();
    pm_end_progress();
    testing::internal::GetCapturedStderr();
}

TEST(Progress, NothingWithoutAReport)
{
    TestCompressor compressor;
    testing::internal::CaptureStderr();
    finish_progress(&compressor.info);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
