/*
 * Pairs images with camera JPEGs by base name, in two stages. list_camera_folder reads the folder
 * and each place once into maps from base name to file name, and camera_jpeg_for then answers from
 * those maps without touching the disk. Both sides cut the name at its last dot, so an image and
 * its JPEG meet on the same key, compared case-sensitively.
 */
#include "markers/metadata_folder.h"

#include <cerrno>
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

// The base name a camera JPEG named name pairs with: name without its .jpg
// or .jpeg in any case; "" for any other name.
std::string_view jpeg_base_of(std::string_view name)
{
    // The last dot counts: "IMG_1.edit.JPG" gives "IMG_1.edit", while ".jpg" has no base at all.
    // The result is a view into name, so it lasts only as long as the caller's string.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    // strcasecmp needs a terminated string, which a view does not promise.
    const std::string extension(name.substr(dot + 1));
    if (strcasecmp(extension.c_str(), "jpg") != 0 && strcasecmp(extension.c_str(), "jpeg") != 0)
        return {};
    return name.substr(0, dot);
}

std::string with_slash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// One folder's camera JPEGs by base name; *unreadable set when the folder
// is there but cannot be listed.
std::map<std::string, std::string, std::less<>> camera_jpegs_in(const std::string& folder, bool* unreadable)
{
    std::map<std::string, std::string, std::less<>> by_base;
    const std::unique_ptr<DIR, FolderCloser> listing(::opendir(folder.c_str()));
    // A folder that is absent, or a path that is no directory, is simply an empty listing; any
    // other error, such as denied permission, marks it unreadable. The flag is written only on
    // this path, so the caller must clear it beforehand.
    if (!listing) {
        *unreadable = errno != ENOENT && errno != ENOTDIR;
        return by_base;
    }
    const std::string prefix = with_slash(folder);
    while (const dirent* entry = ::readdir(listing.get())) {
        // Copied because the next readdir may overwrite the entry; base below points into this
        // copy.
        const std::string name = entry->d_name;
        const std::string_view base = jpeg_base_of(name);
        if (base.empty())
            continue;
        // Only regular files: a folder or a dangling link named IMG_1.jpg is
        // no camera JPEG.
        const auto known = by_base.find(base);
        // Comparing names first spares a stat for a file that would lose anyway. IMG_1.JPG
        // replaces IMG_1.jpg since 'J' sorts before 'j', but only once it proves to be a regular
        // file.
        if ((known != by_base.end() && known->second < name) || !is_regular_file(prefix + name))
            continue;
        by_base.insert_or_assign(std::string(base), name);
    }
    return by_base;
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
    // An empty base would otherwise equal the "" that jpeg_base_of returns for names that are no
    // JPEG.
    if (base.empty())
        return chosen;
    for (const std::string& name : names)
        if (jpeg_base_of(name) == base && (chosen.empty() || name < chosen))
            chosen = name;
    return chosen;
}

CameraFolder list_camera_folder(const char* folder, const std::vector<std::string>& places)
{
    CameraFolder listed;
    listed.folder = folder;
    bool unreadable = false;
    // The flag is not kept for the folder itself, which just lists as empty.
    listed.listings.emplace("", camera_jpegs_in(listed.folder, &unreadable));
    for (const std::string& place : places) {
        // Many images can share a place; each is listed once, and "" is already there.
        if (place.empty() || listed.listings.contains(place))
            continue;
        unreadable = false;
        listed.listings.emplace(place, camera_jpegs_in(with_slash(listed.folder) + place, &unreadable));
        if (unreadable)
            listed.unreadable.insert(place);
    }
    return listed;
}

std::string camera_jpeg_for(const CameraFolder& folder, std::string_view place, std::string_view image)
{
    if (image == "-")
        return "";
    // Must come before the lookup, since an unreadable place also has an empty listing and would
    // fall through to the top folder.
    if (folder.unreadable.contains(place))
        return "";
    const std::string base = image_base_name(image);
    // The image's own place goes first, then the folder itself. With an empty place both rounds
    // search the same listing, which changes nothing.
    for (const std::string_view where : {place, std::string_view()}) {
        const auto listing = folder.listings.find(where);
        if (listing == folder.listings.end())
            continue;
        const auto found = listing->second.find(base);
        if (found != listing->second.end())
            return with_slash(folder.folder) + (where.empty() ? "" : with_slash(std::string(where))) + found->second;
    }
    return "";
}
