#include "driver/batch_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

#include "output/existing_destination.h"
#include "output/file_start.h"
#include "output/make_folders.h"
#include "output/output_among_inputs.h"
#include "output/output_file.h"
#include "output/output_in_metadata_folder.h"
#include "output/output_names.h"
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

// Where the log would land, as for a JPEG; "-" is standard output.
struct LogFile {
    const char* path = nullptr;
    bool standard_output = false;
    bool exists = false;  // as a file to compare with the images
    struct stat status {};
    Landing landing;
};

LogFile log_file_of(const char* path)
{
    LogFile log;
    log.path = path;
    if (!path)
        return log;
    log.standard_output = std::strcmp(path, "-") == 0;
    log.exists = (log.standard_output ? ::fstat(STDOUT_FILENO, &log.status) : ::stat(path, &log.status)) == 0 &&
                 !S_ISCHR(log.status.st_mode);
    if (!log.standard_output)
        log.landing = landing_of(path);
    return log;
}

std::string log_name(const LogFile& log)
{
    return log.standard_output ? std::string("standard output") : pm_quoted_name(log.path);
}

// --outdir: a directory, made with the folders above it when missing.
void prepare_outdir(const char* outdir)
{
    struct stat status;
    if (::stat(outdir, &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            pm_error("--outdir %s: %s", pm_quoted_name(outdir).c_str(), std::strerror(ENOTDIR));
        return;
    }
    if (errno != ENOENT)
        pm_error("--outdir %s: %s", pm_quoted_name(outdir).c_str(), std::strerror(errno));
}

void make_outdir(const char* outdir)
{
    int error = 0;
    if (!make_folders(outdir, &error))
        pm_error("--outdir %s: %s", pm_quoted_name(outdir).c_str(), std::strerror(error));
}

// The log is written like a JPEG, and in place: never over a file an option
// reads (standard output too, when it is the log), into the --metadata
// folder, or over a file that holds an image (--log given no value takes the
// next argument, an image, as its name).
void refuse_log_over_a_file_kept(const RunRequest& request, const LogFile& log)
{
    refuse_output_among_inputs(request.options, nullptr, log.path, request.files0_from, "log");
    refuse_output_in_metadata_folder(request.options.metadata_path, log.path, true);
    FileStart start;
    if (log.standard_output) {
        if (read_descriptor_start(STDOUT_FILENO, &start) && start.image_kind)
            pm_error("refusing to write the log over standard output, a %s image; nothing was converted",
                     start.image_kind);
    } else if (read_file_start(log.path, &start) && start.image_kind) {
        pm_error("refusing to replace %s, a %s image, with the log: --log takes the log's name (--log=FILE); "
                 "nothing was converted",
                 log_name(log).c_str(), start.image_kind);
    }
}

// Whether folder is outdir or a folder above it, which making --outdir
// makes, by their names made absolute.
bool made_with_outdir(const std::string& folder, const char* outdir)
{
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path inner = fs::absolute(folder, failed).lexically_normal();
    const fs::path outer = fs::absolute(outdir, failed).lexically_normal();
    if (failed)
        return false;
    auto at = outer.begin();
    for (auto part = inner.begin(); part != inner.end(); ++part, ++at) {
        if (part->empty())
            continue;  // the trailing "/" of "out/"
        if (at == outer.end() || *at != *part)
            return false;
    }
    return true;
}

// A log that is a folder, that the user may not write, or whose folder is
// missing, cannot be opened once the batch starts: said now, before
// --outdir is made for nothing, unless making --outdir makes that folder.
void refuse_log_without_folder(const RunRequest& request, const LogFile& log)
{
    if (log.standard_output || !request.outdir)
        return;
    struct stat status;
    if (::stat(log.path, &status) == 0) {
        // A folder (--log given no value takes the next argument as its name).
        if (S_ISDIR(status.st_mode))
            pm_error("cannot open the log %s: %s", log_name(log).c_str(), std::strerror(EISDIR));
        if (::access(log.path, W_OK) != 0)
            pm_error("cannot open the log %s: %s", log_name(log).c_str(), std::strerror(errno));
        return;
    }
    const std::string folder = pm_directory_of(log.path);
    if (::stat(folder.c_str(), &status) == 0) {
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            pm_error("cannot open the log %s: %s", log_name(log).c_str(), std::strerror(errno));
        return;
    }
    const int error = errno;
    if ((error != ENOENT && error != ENOTDIR) || made_with_outdir(folder, request.outdir))
        return;
    pm_error("cannot open the log %s: %s", log_name(log).c_str(), std::strerror(error));
}

constexpr size_t kNamesShown = 3;

// "'a.jpg'", "'a.jpg' and 'b.jpg'", "'a.jpg', 'b.jpg', 'c.jpg' and 4 more".
std::string first_names(const std::vector<const ImageJob*>& jobs)
{
    std::string names;
    const size_t shown = std::min(jobs.size(), kNamesShown);
    for (size_t k = 0; k < shown; ++k) {
        if (k > 0)
            names += k + 1 == shown && jobs.size() == shown ? " and " : ", ";
        names += pm_quoted_name(jobs[k]->output);
    }
    if (jobs.size() > shown)
        names += " and " + std::to_string(jobs.size() - shown) + " more";
    return names;
}

// A JPEG replaces a file already there only when told: --overwrite, or
// --update over an older JPEG this program wrote (a newer one is skipped);
// never over an image. Refuses naming the first few, or marks the skips.
void settle_existing_destinations(const RunRequest& request, std::vector<ImageJob>& jobs)
{
    std::vector<const ImageJob*> untold;
    for (ImageJob& job : jobs) {
        const DestinationVerdict verdict = judge_destination(job.input, job.output, request.overwrite, request.update);
        if (verdict.destination == Destination::refused_image)
            pm_error("refusing to replace %s, a %s image, with the JPEG of %s; nothing was converted",
                     pm_quoted_name(job.output).c_str(), verdict.image_kind, pm_quoted_name(job.input).c_str());
        if (verdict.destination == Destination::refused_untold)
            untold.push_back(&job);
        job.skip = verdict.destination == Destination::skip;
    }
    if (untold.empty())
        return;
    const bool one = untold.size() == 1;
    if (request.update)
        pm_error("%s %s already there and not %s this program wrote, the only kind --update replaces; "
                 "nothing was converted (--overwrite replaces any file)",
                 first_names(untold).c_str(), one ? "is" : "are", one ? "a JPEG" : "JPEGs");
    pm_error("%s %s already there; nothing was converted (--update replaces a JPEG this program wrote that is "
             "older than its image, --overwrite replaces any file)",
             first_names(untold).c_str(), one ? "is" : "are");
}

}  // namespace

std::vector<ImageJob> plan_batch(const RunRequest& request, const std::vector<BatchInput>& inputs)
{
    if (request.outdir)
        prepare_outdir(request.outdir);
    const LogFile log = log_file_of(request.log_path);

    std::vector<ImageJob> jobs;
    jobs.reserve(inputs.size());
    std::map<Landing, size_t> landings;
    std::map<std::pair<dev_t, ino_t>, size_t> input_files;
    for (const BatchInput& batch_input : inputs) {
        const std::string& input = batch_input.path;
        // Each image is read by name; a list may have come on standard input.
        if (input == "-")
            pm_error("standard input ('-') cannot be one of several images");
        if (names_a_jpeg(input))
            refuse_named_jpeg(input);
        ImageJob job{input, jpeg_name_under(request.outdir ? batch_input.mirrored : input, request.outdir)};
        job.make_folder = request.outdir && batch_input.in_subfolder;
        job.metadata_place = batch_input.in_subfolder ? pm_directory_of(batch_input.mirrored) : "";
        const Landing landing = landing_of(job.output);
        const auto [earlier, added] = landings.emplace(landing, jobs.size());
        if (!added) {
            const ImageJob& first = jobs[earlier->second];
            pm_error("%s and %s would both be written to %s; nothing was converted",
                     pm_quoted_name(first.input).c_str(), pm_quoted_name(input).c_str(),
                     pm_quoted_name(collision_name(earlier->first, first.output, landing, job.output)).c_str());
        }
        if (log.path && !log.standard_output && landing.key() == log.landing.key())
            pm_error("%s is both the log and the JPEG of %s; nothing was converted", log_name(log).c_str(),
                     pm_quoted_name(input).c_str());
        struct stat status;
        if (::stat(input.c_str(), &status) == 0) {
            input_files.emplace(std::make_pair(status.st_dev, status.st_ino), jobs.size());
            if (S_ISREG(status.st_mode))
                job.size = static_cast<uint64_t>(status.st_size);
            if (log.exists && pm_same_file(status, log.status))
                pm_error("%s is both an input image and the log; nothing was converted",
                         pm_quoted_name(input).c_str());
        }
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
    if (log.path) {
        refuse_log_over_a_file_kept(request, log);
        refuse_log_without_folder(request, log);
    }
    for (const ImageJob& job : jobs)
        refuse_output_in_metadata_folder(request.options.metadata_path, job.output.c_str());
    settle_existing_destinations(request, jobs);

    // Only once nothing is refused: a refused run leaves no folder behind.
    if (request.outdir) {
        make_outdir(request.outdir);
        // An --outdir spelt through a folder only now made ("new/../camera")
        // could be followed only now.
        for (const ImageJob& job : jobs)
            refuse_output_in_metadata_folder(request.options.metadata_path, job.output.c_str());
    }
    return jobs;
}
