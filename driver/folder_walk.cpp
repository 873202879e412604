#include "driver/folder_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

#include "output/output_names.h"
#include "toolkit/files.h"
#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

struct WalkCounts {
    size_t images = 0;
    size_t skipped = 0;
    size_t unreadable = 0;
};

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The names in folder, sorted by their bytes (std::string compares them as
// unsigned bytes); false, with *error set, when it cannot be read.
bool names_in(const std::string& folder, std::vector<std::string>& names, int* error)
{
    errno = 0;
    std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.c_str()));
    if (!directory) {
        *error = errno;
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0) {
                *error = errno;
                return false;
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

struct Walk {
    std::vector<BatchInput>& found;
    WalkCounts counts;
};

void add_unreadable(Walk& walk, const std::string& path, const std::string& why)
{
    ++walk.counts.unreadable;
    walk.found.push_back(BatchInput{path, "", false, why});
}

// Only a regular file is opened: a FIFO would hold the run until someone
// writes to it, a device would be read to no end.
bool is_image_file(const std::string& path, const struct stat& status)
{
    if (S_ISREG(status.st_mode))
        return true;
    if (!S_ISLNK(status.st_mode))
        return false;
    struct stat target;
    // A link that leads nowhere is taken: its conversion says why it fails.
    return ::stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode);
}

// Below the top, a folder that cannot be read or entered is reported where
// it stands; at the top, the reason is returned for the caller to make
// fatal (0: none).
int walk_folder(Walk& walk, const std::string& folder, const std::string& under, bool top)
{
    std::vector<std::string> names;
    int error = 0;
    if (!names_in(folder, names, &error)) {
        if (top)
            return error;
        if (error == ENOENT)
            ++walk.counts.skipped;  // gone since its parent was listed
        else
            add_unreadable(walk, folder, std::string("cannot read the folder: ") + std::strerror(error));
        return 0;
    }
    for (const std::string& name : names) {
        const std::string path = joined(folder, name);
        const std::string relative = under.empty() ? name : under + "/" + name;
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0) {
            const int reason = errno;
            if (reason == ENOENT) {
                ++walk.counts.skipped;  // gone since the folder was read
                continue;
            }
            // Listed, yet none of its entries can be looked at: it may not
            // be entered (read permission without search permission).
            if (reason == EACCES) {
                if (top)
                    return reason;
                add_unreadable(walk, folder, std::string("cannot enter the folder: ") + std::strerror(reason));
                return 0;
            }
            add_unreadable(walk, path, std::string("cannot be reached: ") + std::strerror(reason));
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            walk_folder(walk, path, relative, false);
            continue;
        }
        if (!names_an_image(name) || !is_image_file(path, status)) {
            ++walk.counts.skipped;
            continue;
        }
        ++walk.counts.images;
        walk.found.push_back(BatchInput{path, relative, !under.empty(), ""});
    }
    return 0;
}

std::string counted(size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

bool names_a_folder(const std::string& name)
{
    struct stat status;
    return name != "-" && ::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<BatchInput> expand_folders(const std::vector<std::string>& names, bool verbose)
{
    std::vector<BatchInput> inputs;
    inputs.reserve(names.size());
    for (const std::string& name : names) {
        if (!names_a_folder(name)) {
            inputs.push_back(BatchInput{name, std::string(pm_base_of(name)), false, ""});
            continue;
        }
        Walk walk{inputs, {}};
        if (const int error = walk_folder(walk, name, "", true))
            pm_error("cannot read the folder %s: %s", pm_quoted_name(name).c_str(), std::strerror(error));
        if (verbose) {
            std::string line = counted(walk.counts.images, "image found, ", "images found, ") +
                               counted(walk.counts.skipped, "other entry skipped", "other entries skipped");
            if (walk.counts.unreadable > 0)
                line += ", " + counted(walk.counts.unreadable, "entry unreadable", "entries unreadable");
            pm_message("%s: %s", pm_shown_name(name).c_str(), line.c_str());
        }
    }
    return inputs;
}
