// The progress report: figures from libjpeg's pass counters, shown at most
// ten times a second on a terminal or a line per tenth elsewhere, and 100%
// only at the end.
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
    attach_progress(&compressor.info, ProgressForm::rewritten_line);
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
    attach_progress(&compressor.info, ProgressForm::rewritten_line);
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

// Away from a terminal: a whole line for each tenth reached, the tenth itself,
// however often libjpeg reports and however far it jumps; nothing for 0%.
TEST(Progress, WholeLinesAtMostOnePerTenth)
{
    TestCompressor compressor;
    attach_progress(&compressor.info, ProgressForm::whole_lines);
    jpeg_progress_mgr* monitor = compressor.info.progress;
    auto common = reinterpret_cast<j_common_ptr>(&compressor.info);
    monitor->total_passes = 2;
    monitor->pass_limit = 1000;

    struct Step {
        int completed_passes;
        long pass_counter;
        const char* printed;
    };
    const Step steps[] = {
        {0, 0, ""},
        {0, 99, ""},                  // 4%
        {0, 200, "jfifenc: 10%\n"},   // 10%
        {0, 399, ""},                 // 19%: still the same tenth
        {0, 700, "jfifenc: 30%\n"},   // 35%: the tenths jumped over are not written
        {0, 600, ""},                 // a figure going back writes nothing
        {1, 0, "jfifenc: 50%\n"},
        {1, 999, "jfifenc: 90%\n"},   // 99.9% is shown as 90 until the end
        {1, 1000, ""},
    };
    for (const Step& step : steps) {
        monitor->completed_passes = step.completed_passes;
        monitor->pass_counter = step.pass_counter;
        testing::internal::CaptureStderr();
        (*monitor->progress_monitor)(common);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), step.printed)
            << "pass " << step.completed_passes << ", row " << step.pass_counter;
    }
    EXPECT_FALSE(pm_progress_line_open());
    testing::internal::CaptureStderr();
    finish_progress(&compressor.info);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "jfifenc: 100%\n");
}

// The flag the signal handlers read: open from the first rewrite to the line end.
TEST(Progress, LineOpenFromTheFirstRewriteToTheLineEnd)
{
    testing::internal::CaptureStderr();
    pm_end_progress();  // whatever an earlier test left open
    testing::internal::GetCapturedStderr();

    testing::internal::CaptureStderr();
    EXPECT_FALSE(pm_progress_line_open());
    pm_progress("%d%%", 5);
    EXPECT_TRUE(pm_progress_line_open());
    pm_message("a message ends the line");
    EXPECT_FALSE(pm_progress_line_open());
    pm_progress("%d%%", 6);
    pm_end_progress();
    EXPECT_FALSE(pm_progress_line_open());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\rjfifenc: 5%\njfifenc: a message ends the line\n\rjfifenc: 6%\n");
}

TEST(Progress, NothingWithoutAReport)
{
    TestCompressor compressor;
    testing::internal::CaptureStderr();
    finish_progress(&compressor.info);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
