/*
 * Refuses an output that would land in the folder camera JPEGs are read from. A named output is
 * judged by the directory it resolves to, so it need not exist yet. Standard output has no name to
 * resolve, so the folder's entries are searched for the file it is open on.
 */
#include "output/output_in_metadata_folder.h"

#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "output/output_file.h"
#include "toolkit/messages.h"
#include "toolkit/files.h"
#include "toolkit/shown_name.h"

namespace {

// unique_ptr does not call its deleter on a null pointer, so a failed opendir never reaches
// closedir.
struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// Whether the regular file open as standard output is one of folder's entries.
bool standard_output_in(const char* folder)
{
    struct stat output;
    if (::fstat(STDOUT_FILENO, &output) != 0 || !S_ISREG(output.st_mode))
        return false;
    const std::unique_ptr<DIR, FolderCloser> listing(::opendir(folder));
    if (!listing)
        return false;
    const std::string prefix = std::string(folder) + "/";
    while (const dirent* entry = ::readdir(listing.get())) {
        struct stat status;
        // stat follows links, so an entry that is a link to the output's file counts as well; an
        // entry without a status is passed over.
        if (::stat((prefix + entry->d_name).c_str(), &status) == 0 && pm_same_file(status, output))
            return true;
    }
    return false;
}

}  // namespace

void refuse_output_in_metadata_folder(const char* folder, const char* output, bool is_log)
{
    struct stat folder_status;
    if (!folder || std::strcmp(folder, "-") == 0 || ::stat(folder, &folder_status) != 0 || !S_ISDIR(folder_status.st_mode))
        return;
    const std::string shown_folder = pm_quoted_name(folder);
    if (!output || std::strcmp(output, "-") == 0) {
        if (standard_output_in(folder))
            pm_error("standard output%s is a file in %s, the --metadata folder camera JPEGs are read from; "
                     "nothing was converted", is_log ? ", the log," : "", shown_folder.c_str());
        return;
    }
    OutputTarget target;
    struct stat directory_status;
    // in_place is tested before the directory is used, since the directory may be unset for such a
    // target.
    if (!find_output_target(output, &target) || target.in_place ||
        ::stat(target.directory.c_str(), &directory_status) != 0 || !pm_same_file(directory_status, folder_status))
        return;
    pm_error("%s%s would be written into %s, the --metadata folder camera JPEGs are read from; "
             "nothing was converted", is_log ? "the log " : "", pm_quoted_name(output).c_str(), shown_folder.c_str());
}
