#include "compressor/progress.h"

#include "toolkit/messages.h"

namespace {

// Rewriting the line more often is only noise to a reader and cost to a slow terminal.
constexpr long MINIMUM_INTERVAL_NS = 100'000'000;

long nanoseconds_between(const timespec& earlier, const timespec& later)
{
    return (later.tv_sec - earlier.tv_sec) * 1'000'000'000L + (later.tv_nsec - earlier.tv_nsec);
}

int percent_done(const jpeg_progress_mgr& monitor)
{
    if (monitor.total_passes <= 0)
        return 0;
    const double pass_share =
        monitor.pass_limit > 0 ? static_cast<double>(monitor.pass_counter) / static_cast<double>(monitor.pass_limit) : 0.0;
    const double done = (monitor.completed_passes + pass_share) / monitor.total_passes;
    const int percent = static_cast<int>(done * 100.0);
    return percent < 0 ? 0 : percent > 99 ? 99 : percent;  // 100 only once finished
}

void show_progress(j_common_ptr info)
{
    auto* report = reinterpret_cast<ProgressReport*>(info->progress);
    const int percent = percent_done(report->monitor);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (percent == report->shown_percent ||
        (report->shown_percent >= 0 && nanoseconds_between(report->last_shown, now) < MINIMUM_INTERVAL_NS))
        return;
    report->shown_percent = percent;
    report->last_shown = now;
    pm_progress("%3d%%", percent);
}

}  // namespace

void attach_progress(j_compress_ptr compressor)
{
    auto* report = static_cast<ProgressReport*>((*compressor->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT, sizeof(ProgressReport)));
    report->monitor = jpeg_progress_mgr{};
    report->monitor.progress_monitor = show_progress;
    report->last_shown = timespec{};
    report->shown_percent = -1;
    compressor->progress = &report->monitor;
}

void finish_progress(j_compress_ptr compressor)
{
    if (!compressor->progress || compressor->progress->progress_monitor != show_progress)
        return;
    pm_progress("100%%");
    pm_end_progress();
}
