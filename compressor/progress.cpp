/*
 * Turns libjpeg's pass counters, or a percentage the caller supplies, into progress figures on
 * standard error. Both routes meet in show_percent, which uses the last figure and time kept in
 * the ProgressReport to drop repeats and figures that come too soon. Running figures stop at 99,
 * so 100% appears only through the finish functions, which must come last.
 */
#include "compressor/progress.h"

#include <new>
#include <unistd.h>

#include "compressor/guarded_calls.h"
#include "toolkit/messages.h"

namespace {

// Rewriting the line more often is only noise to a reader and cost to a slow terminal.
constexpr long MINIMUM_INTERVAL_NS = 100'000'000;

long nanoseconds_between(const timespec& earlier, const timespec& later)
{
    // The nanosecond difference may be negative and the seconds make up for it: from 1.9 s to 2.05
    // s is 1,000,000,000 - 850,000,000 = 150,000,000.
    return (later.tv_sec - earlier.tv_sec) * 1'000'000'000L + (later.tv_nsec - earlier.tv_nsec);
}

int percent_done(const jpeg_progress_mgr& monitor)
{
    // The counters start zeroed, so a call before the number of passes is set gives 0 instead of
    // dividing by zero.
    if (monitor.total_passes <= 0)
        return 0;
    const double pass_share =
        monitor.pass_limit > 0 ? static_cast<double>(monitor.pass_counter) / static_cast<double>(monitor.pass_limit) : 0.0;
    // With one of two passes completed and 30 of 120 units into the second, this is (1 + 0.25) / 2
    // = 0.625, shown as 62.
    const double done = (monitor.completed_passes + pass_share) / monitor.total_passes;
    const int percent = static_cast<int>(done * 100.0);
    return percent < 0 ? 0 : percent > 99 ? 99 : percent;  // 100 only once finished
}

void rewrite_line(ProgressReport* report, int percent)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A negative shown_percent lets the first figure through whatever last_shown holds. A figure
    // dropped for coming too soon is not recorded, so the same percentage can still be shown by a
    // later call.
    if (percent == report->shown_percent ||
        (report->shown_percent >= 0 && nanoseconds_between(report->last_shown, now) < MINIMUM_INTERVAL_NS))
        return;
    report->shown_percent = percent;
    report->last_shown = now;
    pm_progress("%3d%%", percent);
}

// A line for each tenth reached, the tenth itself ("40%"): at most ten lines
// however the passes run, and none for 0%.
void write_line(ProgressReport* report, int percent)
{
    // 47 gives 40; a jump from 18 to 47 prints 40% alone, without the tenths skipped.
    const int tenth = percent / 10 * 10;
    if (tenth <= report->shown_percent)
        return;
    report->shown_percent = tenth;
    pm_message("%d%%", tenth);
}

void show_percent(ProgressReport* report, int percent)
{
    if (report->form == ProgressForm::rewritten_line)
        rewrite_line(report, percent);
    else
        write_line(report, percent);
}

// Called by libjpeg: nothing may unwind through its frames.
void show_progress(j_common_ptr info)
{
    auto* report = reinterpret_cast<ProgressReport*>(info->progress);
    try {
        show_percent(report, percent_done(report->monitor));
    } catch (const std::bad_alloc&) {  // a message gathered in memory
        jpeg_abandon_out_of_memory(info);
    }
}

void initialise_report(ProgressReport* report, ProgressForm form)
{
    // Pool memory arrives uninitialised, so every field is given a value here.
    report->monitor = jpeg_progress_mgr{};
    report->monitor.progress_monitor = show_progress;
    report->form = form;
    report->last_shown = timespec{};
    // Starting at -1 lets a terminal show 0%, while 0 makes write_line pass over it.
    report->shown_percent = form == ProgressForm::rewritten_line ? -1 : 0;
}

}  // namespace

ProgressForm progress_form_for_standard_error()
{
    return ::isatty(STDERR_FILENO) ? ProgressForm::rewritten_line : ProgressForm::whole_lines;
}

void attach_progress(j_compress_ptr compressor)
{
    attach_progress(compressor, progress_form_for_standard_error());
}

void attach_progress(j_compress_ptr compressor, ProgressForm form)
{
    ProgressReport* report = nullptr;
    // The allocation can end in libjpeg's fatal error; the guard then ends the conversion, so
    // report is set once this returns.
    jpeg_guarded(compressor, [&] {
        report = static_cast<ProgressReport*>((*compressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT, sizeof(ProgressReport)));
    });
    initialise_report(report, form);
    compressor->progress = &report->monitor;
}

void finish_progress(j_compress_ptr compressor)
{
    // The callback identifies a report of ours; the cast below would be wrong for any other
    // progress manager.
    if (!compressor->progress || compressor->progress->progress_monitor != show_progress)
        return;
    finish_share_progress(reinterpret_cast<const ProgressReport*>(compressor->progress));
}

void start_share_progress(ProgressReport* report, ProgressForm form)
{
    initialise_report(report, form);
}

void show_share_progress(ProgressReport* report, int percent)
{
    show_percent(report, percent < 0 ? 0 : percent > 99 ? 99 : percent);
}

void finish_share_progress(const ProgressReport* report)
{
    if (report->form == ProgressForm::whole_lines) {
        pm_message("100%%");
        return;
    }
    // Printed directly, not through rewrite_line, whose minimum interval could swallow the final
    // figure.
    pm_progress("100%%");
    pm_end_progress();
}
