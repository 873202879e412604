#include "driver/batch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "compressor/progress.h"
#include "driver/batch_log.h"
#include "driver/batch_report.h"
#include "driver/conversion.h"
#include "output/make_folders.h"
#include "output/output_file.h"
#include "pipeline/threads.h"
#include "pipeline/workers.h"
#include "output/temporary_cleanup.h"
#include "toolkit/files.h"
#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

namespace {

struct ImageResult {
    std::string messages;
    int status = -1;  // -1: not converted yet
    bool out_of_memory = false;  // before the conversion could say so itself
    bool skipped = false;        // --update: the JPEG was newer
    int width = 0;               // as its header said; 0 when not read
    int height = 0;
    uint64_t bytes_out = 0;
    uint64_t milliseconds = 0;
    std::vector<std::string> made_folders;  // under --outdir, for this image's JPEG
};

using Clock = std::chrono::steady_clock;

uint64_t milliseconds_since(Clock::time_point start)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The size of what path names, when a regular file; else 0.
uint64_t regular_file_size(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size)
                                                                           : 0;
}

// Hands the images out in order and the finished ones back to the printer.
struct BatchState {
    const ConversionOptions* options = nullptr;
    const std::vector<ImageJob>* jobs = nullptr;
    std::mutex lock;
    std::condition_variable finished;
    size_t next = 0;
    std::vector<ImageResult> results;
    uint64_t bytes_done = 0;  // of the images finished, in any order: the pace --progress tells
};

// What comes before the conversion itself: a walk's entry that could not
// be read, the --update skip and the JPEG's folder. True when the image is
// done with (skipped, or failed).
bool settled_before_converting(const ConversionOptions& options, const ImageJob& job, ImageResult& result)
{
    if (!job.skip && !job.make_folder && job.unreadable.empty())
        return false;
    MessageLog log;
    log.gather = true;
    log.line_name = pm_shown_name(job.input);
    MessageScope scope(log);
    if (!job.unreadable.empty()) {
        result.status = 1;
        log.input_name = pm_shown_name(job.input);
        try {
            pm_input_error("%s", job.unreadable.c_str());
        } catch (const ConversionFailed&) {
        }
    } else if (job.skip) {
        result.status = 0;
        result.skipped = true;
        if (options.verbose)
            pm_message("skipped, %s is newer than the image", pm_quoted_name(job.output).c_str());
    } else {
        const std::string folder = pm_directory_of(job.output);
        int error = 0;
        if (make_folders(folder, &error, &result.made_folders))
            return false;
        result.status = 1;
        log.input_name = pm_shown_name(job.input);
        try {
            pm_input_error("cannot make the folder %s: %s", pm_quoted_name(folder).c_str(), std::strerror(error));
        } catch (const ConversionFailed&) {
        }
    }
    result.messages = std::move(log.gathered);
    return true;
}

// Never throws: a worker thread has nowhere to throw to, and the printer
// waits for every image's result.
ImageResult convert_job(const ConversionOptions& options, const ImageJob& job) noexcept
{
    ImageResult result;
    const Clock::time_point start = Clock::now();
    try {
        if (settled_before_converting(options, job, result))
            return result;
        Conversion conversion;
        conversion.options = &options;
        conversion.input_path = job.input;
        conversion.output_path = job.output.c_str();
        conversion.metadata_place = job.metadata_place;
        conversion.camera_jpeg_shared_with = job.camera_jpeg_shared_with;
        // A job is one thread: the cores go to images side by side, and --jobs=1
        // converts on one core.
        conversion.threads = 1;
        conversion.log.gather = true;
        conversion.log.line_name = pm_shown_name(job.input);
        result.status = convert_file(conversion);
        result.messages = std::move(conversion.log.gathered);
        result.width = conversion.reader.header.width;
        result.height = conversion.reader.header.height;
        if (result.status != 1)
            result.bytes_out = regular_file_size(job.output);
        result.milliseconds = milliseconds_since(start);
    } catch (const std::bad_alloc&) {
        result.status = 1;
        result.out_of_memory = true;
    }
    return result;
}

void convert_in_turn(BatchState& state)
{
    for (;;) {
        size_t index;
        {
            std::lock_guard<std::mutex> hold(state.lock);
            if (state.next == state.jobs->size())
                return;
            index = state.next++;
        }
        const ImageJob& job = (*state.jobs)[index];
        ImageResult result = convert_job(*state.options, job);
        {
            std::lock_guard<std::mutex> hold(state.lock);
            state.results[index] = std::move(result);
            state.bytes_done += job.skip ? 0 : job.size;
        }
        state.finished.notify_all();
    }
}

// --progress for a batch counts images: on a terminal one line rewritten,
// with the image being converted and the time left, elsewhere a whole line
// each time another tenth of the images is done.
struct ImageCount {
    bool shown = false;
    ProgressForm form = ProgressForm::whole_lines;
    size_t total = 0;
    size_t last_tenth = 0;
    Clock::time_point start{};
    uint64_t bytes_total = 0;  // of the images to convert
    size_t shown_length = 0;   // of the line on the terminal, to blank what a shorter one leaves
};

// A terminal's line is kept within the usual 80 columns.
constexpr size_t kProgressColumns = 79;

// On a terminal only. Memory too short for the line skips it.
void rewrite_progress(ImageCount& count, const std::string& text)
{
    const std::string padding(count.shown_length > text.size() ? count.shown_length - text.size() : 0, ' ');
    count.shown_length = text.size();
    pm_progress("%s%s", text.c_str(), padding.c_str());
}

// On a terminal: which image is being converted, done of them so far, and
// the time left at the pace of the bytes done.
void show_converting(ImageCount& count, size_t done, uint64_t bytes_done, const std::string& input)
{
    if (!count.shown || count.form != ProgressForm::rewritten_line)
        return;
    const double seconds = std::chrono::duration<double>(Clock::now() - count.start).count();
    const size_t prefix = std::string_view(pm_program_name()).size() + 2;
    try {
        rewrite_progress(count, progress_line(done, count.total, time_left(bytes_done, count.bytes_total, seconds),
                                              pm_shown_name(input), kProgressColumns - prefix));
    } catch (const std::bad_alloc&) {
    }
}

void count_image(ImageCount& count, size_t done)
{
    if (!count.shown)
        return;
    if (count.form == ProgressForm::rewritten_line) {
        if (done < count.total)
            return;  // the next image's line follows at once
        try {
            rewrite_progress(count, std::to_string(done) + "/" + std::to_string(count.total));
        } catch (const std::bad_alloc&) {
        }
        return;
    }
    const size_t tenth = done * 10 / count.total;
    if (tenth > count.last_tenth || done == count.total) {
        count.last_tenth = tenth;
        pm_message("%zu/%zu", done, count.total);
    }
}

}  // namespace

unsigned batch_job_count(int asked, unsigned cores, size_t images)
{
    // Each conversion that writes holds one temporary in the cleanup set.
    const size_t wanted = asked > 0 ? static_cast<size_t>(asked) : std::max(cores, 1u);
    return static_cast<unsigned>(std::min({wanted, std::max<size_t>(images, 1), size_t(kTemporarySlots)}));
}

namespace {

// --log: opened once the batch is planned, a line written as each image ends.
struct LogWriter {
    int descriptor = -1;
    bool own = false;
    std::string name;
    int error = 0;  // the first write that failed; no more are tried

    ~LogWriter()
    {
        if (own && descriptor >= 0)
            ::close(descriptor);
    }
};

void open_log(const char* path, LogWriter& writer)
{
    if (!path)
        return;
    if (std::strcmp(path, "-") == 0) {
        writer.descriptor = STDOUT_FILENO;
        writer.name = "standard output";
        return;
    }
    writer.name = pm_quoted_name(path);
    writer.descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (writer.descriptor < 0)
        pm_error("cannot open the log %s: %s", writer.name.c_str(), std::strerror(errno));
    writer.own = true;
}

void write_log(LogWriter& writer, const std::string& line)
{
    if (writer.descriptor < 0 || writer.error != 0)
        return;
    for (size_t done = 0; done < line.size();) {
        const ssize_t written = ::write(writer.descriptor, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            writer.error = written < 0 ? errno : EIO;
            return;
        }
        done += static_cast<size_t>(written);
    }
}

// The folders the run made under --outdir that no JPEG went into, as when
// every image of a subfolder failed: the deepest first, so that a folder
// that held only empty ones goes too. rmdir leaves one that is not empty.
void remove_empty_folders(std::vector<std::string>& folders)
{
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders)
        ::rmdir(folder.c_str());
}

const char* status_name(const ImageResult& result)
{
    if (result.skipped)
        return "skipped";
    return result.status == 0 ? "converted" : result.status == 2 ? "warned" : "failed";
}

}  // namespace

int run_batch(const RunRequest& request, const std::vector<ImageJob>& jobs)
{
    const Clock::time_point started = Clock::now();
    ConversionOptions options = request.options;
    options.progress = 0;  // the batch counts images instead
    const unsigned job_count = batch_job_count(request.jobs, available_cores(), jobs.size());
    LogWriter log;
    open_log(request.log_path, log);

    BatchState state;
    state.options = &options;
    state.jobs = &jobs;
    state.results.resize(jobs.size());

    // As many as could be started; the printer converts when none could.
    Workers workers;
    auto convert = [&state](unsigned) { convert_in_turn(state); };
    if (job_count > 1) {
        try {
            start_workers(workers, job_count, convert);
        } catch (const std::bad_alloc&) {
        }
    }
    const bool converted_here = workers.threads.empty();

    ImageCount count{request.options.progress != 0, progress_form_for_standard_error(), jobs.size(), 0};
    count.start = started;
    for (const ImageJob& job : jobs)
        count.bytes_total += job.skip ? 0 : job.size;
    BatchTotals totals;
    std::vector<std::string> made_folders;
    uint64_t bytes_done = 0;
    bool warned = false;
    for (size_t index = 0; index < jobs.size(); ++index) {
        const ImageJob& job = jobs[index];
        ImageResult result;
        if (converted_here) {
            if (!job.skip)
                show_converting(count, index, bytes_done, job.input);
            result = convert_job(options, job);
            bytes_done += job.skip ? 0 : job.size;
        } else {
            std::unique_lock<std::mutex> hold(state.lock);
            const auto finished = [&] { return state.results[index].status >= 0; };
            while (!finished()) {
                const uint64_t done_so_far = state.bytes_done;
                hold.unlock();
                show_converting(count, index, done_so_far, job.input);
                hold.lock();
                state.finished.wait_for(hold, std::chrono::seconds(1), finished);
            }
            result = std::move(state.results[index]);
        }
        pm_write_gathered(result.messages);
        if (result.out_of_memory)
            pm_out_of_memory(job.input.c_str());
        // Nothing here may throw: the workers wait to be joined. Memory too
        // short for a log line leaves the log incomplete, as a full disk would.
        if (log.descriptor >= 0) {
            try {
                if (result.out_of_memory)
                    result.messages +=
                        std::string(pm_program_name()) + ": " + pm_shown_name(job.input) + ": out of memory\n";
                ImageRecord record;
                record.input = job.input;
                record.output = job.output;
                record.status = status_name(result);
                record.message = std::move(result.messages);
                record.width = result.width;
                record.height = result.height;
                record.bytes_in = result.skipped ? 0 : job.size;
                record.bytes_out = result.bytes_out;
                record.milliseconds = result.milliseconds;
                write_log(log, log_line(record));
            } catch (const std::bad_alloc&) {
                if (log.error == 0)
                    log.error = ENOMEM;
            }
        }
        try {
            made_folders.insert(made_folders.end(), result.made_folders.begin(), result.made_folders.end());
        } catch (const std::bad_alloc&) {
        }
        totals.skipped += result.skipped;
        totals.failed += result.status == 1;
        totals.converted += !result.skipped && result.status != 1;
        totals.bytes_read += result.skipped ? 0 : job.size;
        totals.bytes_written += result.bytes_out;
        warned = warned || result.status == 2;
        count_image(count, index + 1);
    }
    join_workers(workers);
    pm_end_progress();
    remove_empty_folders(made_folders);

    totals.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (request.options.verbose || request.options.progress) {
        char summary[256];
        batch_summary(totals, summary);
        pm_message("%s", summary);
    }
    bool log_failed = false;
    if (log.error != 0) {
        pm_message("cannot write the log %s: %s", log.name.c_str(), std::strerror(log.error));
        log_failed = true;
    }
    if (totals.failed > 0) {
        pm_message("%zu of %zu %s failed", totals.failed, jobs.size(), jobs.size() == 1 ? "image" : "images");
        return 1;
    }
    if (log_failed)
        return 1;
    return warned ? 2 : 0;
}
