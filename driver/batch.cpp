#include "driver/batch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <tuple>
#include <utility>

#include "compressor/progress.h"
#include "driver/conversion.h"
#include "output/output_file.h"
#include "output/output_among_inputs.h"
#include "output/output_names.h"
#include "pipeline/threads.h"
#include "pipeline/workers.h"
#include "output/temporary_cleanup.h"
#include "toolkit/files.h"
#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

namespace {

// Where a JPEG would really land, links followed as --output follows them,
// the same whichever way its directory is spelt: the device and inode of
// the directory that gets it and its name there. A JPEG written in place
// (a FIFO, a descriptor's name) lands in the file itself: its device and
// inode, and no name. What cannot be reached, or is never lost (a
// character device such as /dev/null), keeps its spelling: its image fails
// on its own, or writes where it is told.
struct Landing {
    dev_t device = 0;
    ino_t inode = 0;
    std::string spelt;  // the directory as written, or the whole name, when it cannot be compared otherwise
    std::string base;
    // For the message: the name a link led to, when one did.
    bool through_link = false;
    std::string real_name;
    auto key() const { return std::tie(device, inode, spelt, base); }
    bool operator<(const Landing& other) const { return key() < other.key(); }
};

Landing landing_of(const std::string& output)
{
    Landing landing;
    OutputTarget target;
    struct stat status;
    if (!find_output_target(output.c_str(), &target)) {
        landing.spelt = pm_directory_of(output);
        landing.base = pm_base_of(output);
    } else if (target.in_place) {
        landing.through_link = target.through_link;
        landing.real_name = output;
        if (::stat(output.c_str(), &status) == 0 && !S_ISCHR(status.st_mode) && !S_ISDIR(status.st_mode)) {
            landing.device = status.st_dev;
            landing.inode = status.st_ino;
        } else {
            landing.spelt = output;
        }
    } else {
        landing.through_link = target.through_link;
        landing.real_name = (target.directory == "/" ? "" : target.directory) + "/" + target.name;
        landing.base = target.name;
        if (::stat(target.directory.c_str(), &status) == 0) {
            landing.device = status.st_dev;
            landing.inode = status.st_ino;
        } else {
            landing.spelt = target.directory;
        }
    }
    return landing;
}

// The name that two JPEGs would both be written to, as the message shows it:
// as one of them spells it, when that name is no link, else where the link
// leads.
std::string collision_name(const Landing& earlier, const std::string& earlier_output, const Landing& later,
                           const std::string& later_output)
{
    if (!later.through_link)
        return later_output;
    if (!earlier.through_link)
        return earlier_output;
    return later.real_name;
}

struct ImageResult {
    std::string messages;
    int status = -1;  // -1: not converted yet
    bool out_of_memory = false;  // before the conversion could say so itself
};

// Hands the images out in order and the finished ones back to the printer.
struct BatchState {
    const ConversionOptions* options = nullptr;
    const std::vector<ImageJob>* jobs = nullptr;
    std::mutex lock;
    std::condition_variable finished;
    size_t next = 0;
    std::vector<ImageResult> results;
};

// Never throws: a worker thread has nowhere to throw to, and the printer
// waits for every image's result.
ImageResult convert_job(const ConversionOptions& options, const ImageJob& job) noexcept
{
    ImageResult result;
    try {
        Conversion conversion;
        conversion.options = &options;
        conversion.input_path = job.input;
        conversion.output_path = job.output.c_str();
        // A job is one thread: the cores go to images side by side, and --jobs=1
        // converts on one core.
        conversion.threads = 1;
        conversion.log.gather = true;
        result.status = convert_file(conversion);
        result.messages = std::move(conversion.log.gathered);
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
        ImageResult result = convert_job(*state.options, (*state.jobs)[index]);
        {
            std::lock_guard<std::mutex> hold(state.lock);
            state.results[index] = std::move(result);
        }
        state.finished.notify_all();
    }
}

// --progress for a batch counts images: on a terminal one line rewritten,
// elsewhere a whole line each time another tenth of the images is done.
struct ImageCount {
    bool shown = false;
    ProgressForm form = ProgressForm::whole_lines;
    size_t total = 0;
    size_t last_tenth = 0;
};

void count_image(ImageCount& count, size_t done)
{
    if (!count.shown)
        return;
    if (count.form == ProgressForm::rewritten_line) {
        pm_progress("%zu/%zu", done, count.total);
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

std::vector<ImageJob> plan_batch(const RunRequest& request, const std::vector<std::string>& inputs)
{
    if (request.outdir) {
        struct stat status;
        if (::stat(request.outdir, &status) != 0)
            pm_error("--outdir %s: %s", pm_quoted_name(request.outdir).c_str(), std::strerror(errno));
        if (!S_ISDIR(status.st_mode))
            pm_error("--outdir %s: %s", pm_quoted_name(request.outdir).c_str(), std::strerror(ENOTDIR));
    }

    std::vector<ImageJob> jobs;
    jobs.reserve(inputs.size());
    std::map<Landing, size_t> landings;
    std::map<std::pair<dev_t, ino_t>, size_t> input_files;
    for (const std::string& input : inputs) {
        // Each image is read by name; a list may have come on standard input.
        if (input == "-")
            pm_error("standard input ('-') cannot be one of several images");
        if (names_a_jpeg(input))
            pm_error("%s names a JPEG, not an image to convert; nothing was converted", pm_quoted_name(input).c_str());
        ImageJob job{input, jpeg_name_for(input, request.outdir)};
        const Landing landing = landing_of(job.output);
        const auto [earlier, added] = landings.emplace(landing, jobs.size());
        if (!added) {
            const ImageJob& first = jobs[earlier->second];
            pm_error("%s and %s would both be written to %s; nothing was converted",
                     pm_quoted_name(first.input).c_str(), pm_quoted_name(input).c_str(),
                     pm_quoted_name(collision_name(earlier->first, first.output, landing, job.output)).c_str());
        }
        struct stat status;
        if (::stat(input.c_str(), &status) == 0)
            input_files.emplace(std::make_pair(status.st_dev, status.st_ino), jobs.size());
        jobs.push_back(std::move(job));
    }
    for (const ImageJob& job : jobs) {
        refuse_output_among_inputs(request.options, job.input.c_str(), job.output.c_str(), request.files0_from);
        struct stat status;
        if (::stat(job.output.c_str(), &status) != 0 || S_ISCHR(status.st_mode))
            continue;
        const auto image = input_files.find(std::make_pair(status.st_dev, status.st_ino));
        if (image != input_files.end())
            pm_error("%s is both an input image and the output of %s; nothing was converted",
                     pm_quoted_name(jobs[image->second].input).c_str(), pm_quoted_name(job.input).c_str());
    }
    return jobs;
}

int run_batch(const RunRequest& request, const std::vector<ImageJob>& jobs)
{
    ConversionOptions options = request.options;
    options.progress = 0;  // the batch counts images instead
    const unsigned job_count = batch_job_count(request.jobs, available_cores(), jobs.size());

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
    size_t failed = 0;
    bool warned = false;
    for (size_t index = 0; index < jobs.size(); ++index) {
        ImageResult result;
        if (converted_here) {
            result = convert_job(options, jobs[index]);
        } else {
            std::unique_lock<std::mutex> hold(state.lock);
            state.finished.wait(hold, [&] { return state.results[index].status >= 0; });
            result = std::move(state.results[index]);
        }
        pm_write_gathered(result.messages);
        if (result.out_of_memory)
            pm_out_of_memory(jobs[index].input.c_str());
        failed += result.status == 1;
        warned = warned || result.status == 2;
        count_image(count, index + 1);
    }
    join_workers(workers);
    pm_end_progress();

    if (failed > 0) {
        pm_message("%zu of %zu images failed", failed, jobs.size());
        return 1;
    }
    return warned ? 2 : 0;
}
