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
};

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The names in folder, sorted by their bytes (std::string compares them as
// unsigned bytes).
std::vector<std::string> names_in(const std::string& folder)
{
    errno = 0;
    std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.c_str()));
    if (!directory)
        pm_error("cannot read the folder %s: %s", pm_quoted_name(folder).c_str(), std::strerror(errno));
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                pm_error("cannot read the folder %s: %s", pm_quoted_name(folder).c_str(), std::strerror(errno));
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void walk(const std::string& folder, const std::string& under, std::vector<BatchInput>& found, WalkCounts& counts)
{
    for (const std::string& name : names_in(folder)) {
        const std::string path = joined(folder, name);
        const std::string relative = under.empty() ? name : under + "/" + name;
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0) {
            ++counts.skipped;  // gone since the folder was read
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            walk(path, relative, found, counts);
            continue;
        }
        struct stat target;
        const bool link_to_folder =
            S_ISLNK(status.st_mode) && ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        if (link_to_folder || !names_an_image(name)) {
            ++counts.skipped;
            continue;
        }
        ++counts.images;
        found.push_back(BatchInput{path, relative, !under.empty()});
    }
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
            inputs.push_back(BatchInput{name, std::string(pm_base_of(name)), false});
            continue;
        }
        WalkCounts counts;
        walk(name, "", inputs, counts);
        if (verbose)
            pm_message("%s: %zu images found, %zu other entries skipped", pm_shown_name(name).c_str(),
                       counts.images, counts.skipped);
    }
    return inputs;
}
