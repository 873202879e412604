#include "markers/metadata_folder.h"

#include <dirent.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

#include "toolkit/files.h"

namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

bool is_regular_file(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool names_a_folder(const char* path)
{
    struct stat status;
    return path && ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

std::string image_base_name(std::string_view image)
{
    const std::string_view name = pm_base_of(image);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string paired_jpeg_name(std::string_view base, const std::vector<std::string>& names)
{
    std::string chosen;
    if (base.empty())
        return chosen;
    for (const std::string& name : names) {
        if (name.size() <= base.size() + 1 || !name.starts_with(base) || name[base.size()] != '.')
            continue;
        const std::string extension = name.substr(base.size() + 1);
        if (strcasecmp(extension.c_str(), "jpg") != 0 && strcasecmp(extension.c_str(), "jpeg") != 0)
            continue;
        if (chosen.empty() || name < chosen)
            chosen = name;
    }
    return chosen;
}

std::string camera_jpeg_for(std::string_view image, const char* folder)
{
    if (image == "-")
        return "";
    const std::string base = image_base_name(image);
    const std::unique_ptr<DIR, FolderCloser> listing(::opendir(folder));
    if (!listing)
        return "";
    // Only the names that could pair are kept, and only regular files among
    // them: a folder or a dangling link named IMG_1.jpg is no camera JPEG.
    std::vector<std::string> names;
    std::string prefix = folder;
    if (prefix.back() != '/')
        prefix += '/';
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string name = entry->d_name;
        if (paired_jpeg_name(base, {name}).empty() || !is_regular_file(prefix + name))
            continue;
        names.push_back(std::move(name));
    }
    const std::string name = paired_jpeg_name(base, names);
    return name.empty() ? name : prefix + name;
}
