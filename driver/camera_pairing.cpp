#include "driver/camera_pairing.h"

#include <map>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

CameraFolder pair_camera_jpegs(std::vector<ImageJob>& jobs, const ConversionOptions& options)
{
    if (!metadata_from_folder(options))
        return {};
    std::set<std::string> places;
    for (const ImageJob& job : jobs)
        if (!job.metadata_place.empty())
            places.insert(job.metadata_place);
    CameraFolder listed = list_camera_folder(options.metadata_path, {places.begin(), places.end()});
    // Each camera JPEG taken, by its file (links followed): by the first
    // image of the run, and by the first image to convert.
    std::map<std::pair<dev_t, ino_t>, size_t> any_taker;
    std::map<std::pair<dev_t, ino_t>, size_t> first_taker;
    for (size_t index = 0; index < jobs.size(); ++index) {
        ImageJob& job = jobs[index];
        const std::string camera = camera_jpeg_for(listed, job.metadata_place, job.input);
        struct stat status;
        if (camera.empty() || ::stat(camera.c_str(), &status) != 0)
            continue;
        const auto file = std::make_pair(status.st_dev, status.st_ino);
        any_taker.emplace(file, index);
        if (job.skip)
            continue;
        const auto [first, added] = first_taker.emplace(file, index);
        if (!added)
            job.camera_jpeg_shared_with = jobs[first->second].input;
    }
    for (const ImageJob& job : jobs) {
        struct stat status;
        if (job.skip || ::stat(job.output.c_str(), &status) != 0)
            continue;
        const auto camera = any_taker.find(std::make_pair(status.st_dev, status.st_ino));
        if (camera != any_taker.end())
            pm_error("%s is both the JPEG of %s and the camera JPEG of %s; nothing was converted",
                     pm_quoted_name(job.output).c_str(), pm_quoted_name(job.input).c_str(),
                     pm_quoted_name(jobs[camera->second].input).c_str());
    }
    return listed;
}
