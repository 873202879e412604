/*
 * Decides from file status and first bytes what may become of a regular file already at a JPEG's
 * path. An image of another kind is refused before the options count; after that the modification
 * times and the JFIF start choose between skipping, replacing and refusing. Nothing is written
 * here.
 */
#include "output/existing_destination.h"

#include <string_view>
#include <sys/stat.h>

#include "output/file_start.h"

namespace {

// Modified after the image, to the nanosecond.
bool newer_than(const struct stat& file, const struct stat& image)
{
    const timespec& a = file.st_mtim;
    const timespec& b = image.st_mtim;
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

}  // namespace

DestinationVerdict judge_destination(const std::string& image, const std::string& jpeg, bool overwrite, bool update)
{
    DestinationVerdict verdict;
    struct stat existing;
    if (::stat(jpeg.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode))
        return verdict;
    FileStart start;
    // Unreadable: its conversion fails to write it, or replaces it as told.
    const bool judged = read_file_start(jpeg.c_str(), &start);
    if (judged && start.image_kind && std::string_view(start.image_kind) != "JPEG") {
        verdict.destination = Destination::refused_image;
        verdict.image_kind = start.image_kind;
        return verdict;
    }
    struct stat image_status;
    const bool newer = update && ::stat(image.c_str(), &image_status) == 0 && newer_than(existing, image_status);
    // With both options a newer file is skipped whatever its start; with update alone, a newer
    // file that is not JFIF falls through to refused_untold.
    if (newer && (overwrite || start.jfif))
        verdict.destination = Destination::skip;
    else if (overwrite || (update && start.jfif))
        verdict.destination = Destination::replace;
    else
        verdict.destination = Destination::refused_untold;
    return verdict;
}
