/*
 * Makes a path's missing folders one level at a time from the top and stops at the first that
 * fails, leaving those already made in place.
 */
#include "output/make_folders.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

bool is_folder(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool make_folders(const std::string& path, int* error, std::vector<std::string>* made)
{
    if (path.empty() || is_folder(path))
        return true;
    // Each folder on the way, from the top: "a", "a/b", "a/b/c".
    for (size_t at = path.find_first_not_of('/'); at != std::string::npos;) {
        const size_t end = path.find('/', at);
        const std::string prefix = path.substr(0, end);
        if (::mkdir(prefix.c_str(), 0777) == 0) {
            if (made)
                made->push_back(prefix);
        } else if (!(errno == EEXIST && is_folder(prefix))) {
            *error = errno == EEXIST ? ENOTDIR : errno;
            return false;
        }
        // A run of slashes separates once: "a//b/" gives "a", then "a//b", and the search past the
        // last slash finds nothing and ends the loop.
        at = end == std::string::npos ? end : path.find_first_not_of('/', end);
    }
    return true;
}
