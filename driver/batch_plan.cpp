#include "driver/batch_plan.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

#include "output/make_folders.h"
#include "output/output_among_inputs.h"
#include "output/output_file.h"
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

// An image whose JPEG was modified after it, to the nanosecond.
bool jpeg_is_newer(const ImageJob& job)
{
    struct stat image, jpeg;
    if (::stat(job.input.c_str(), &image) != 0 || ::stat(job.output.c_str(), &jpeg) != 0 || !S_ISREG(jpeg.st_mode))
        return false;
    const timespec& a = jpeg.st_mtim;
    const timespec& b = image.st_mtim;
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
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
    // The log is written like a JPEG: never over a file an option reads.
    if (log.path && !log.standard_output)
        refuse_output_among_inputs(request.options, nullptr, log.path, request.files0_from);

    if (request.outdir)
        make_outdir(request.outdir);
    if (request.update)
        for (ImageJob& job : jobs)
            job.skip = jpeg_is_newer(job);
    return jobs;
}
