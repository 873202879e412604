#include "output/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "output/temporary_cleanup.h"
#include "toolkit/files.h"
#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

namespace {

constexpr long kProcFilesystem = 0x9fa0;  // PROC_SUPER_MAGIC
constexpr int kMaxLinks = 40;             // as the kernel's own limit on a path walk
constexpr char kTemporaryPrefix[] = ".jfifenc.";
constexpr char kTemporarySuffix[] = ".XXXXXX";  // the X's are replaced

enum class Target { new_file, existing_file, in_place };

// Where a path leads, links followed: the directory the file is (or would
// be) in, taken as a real path, and the file's own name in it.
struct Resolved {
    Target target = Target::in_place;
    std::string directory;
    std::string base;
    struct stat existing {};
    bool followed_link = false;  // the name as given is a symbolic link, followed
};

[[noreturn]] void cannot_write(const std::string& name, int error)
{
    pm_error("cannot write %s: %s", pm_shown_name(name).c_str(), std::strerror(error));
}

// Follows path's links one at a time. The directories are resolved by the
// kernel (realpath); the last component is followed by hand, because the file
// it names need not exist yet (a link to a new file is written through, as a
// redirection writes it). Any step into /proc is a descriptor's name: its
// link text names a file that is not the descriptor's open file, or no file.
bool resolve(std::string path, Resolved* resolved)
{
    for (int links = 0; links <= kMaxLinks; ++links) {
        resolved->base = pm_base_of(path);
        if (resolved->base.empty() || resolved->base == "." || resolved->base == "..")
            return true;  // a directory: opening it in place says so
        // Held so that running out of memory below does not leak it.
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(pm_directory_of(path).c_str(), nullptr),
                                                               &std::free);
        if (!real)
            return false;
        resolved->directory = real.get();
        struct statfs filesystem {};
        if (::statfs(resolved->directory.c_str(), &filesystem) == 0 && filesystem.f_type == kProcFilesystem)
            return true;

        const std::string full = (resolved->directory == "/" ? "" : resolved->directory) + "/" + resolved->base;
        if (::lstat(full.c_str(), &resolved->existing) != 0) {
            if (errno != ENOENT)
                return false;
            resolved->target = Target::new_file;
            return true;
        }
        if (S_ISREG(resolved->existing.st_mode)) {
            resolved->target = Target::existing_file;
            return true;
        }
        if (!S_ISLNK(resolved->existing.st_mode))
            return true;

        std::string text(PATH_MAX, '\0');
        const ssize_t length = ::readlink(full.c_str(), text.data(), text.size());
        if (length < 0)
            return false;
        text.resize(static_cast<size_t>(length));
        path = text.starts_with('/') ? text : resolved->directory + "/" + text;
        resolved->followed_link = true;
    }
    errno = ELOOP;
    return false;
}

// ".jfifenc.NAME.XXXXXX" with NAME cut so that the whole fits in one path
// component wherever NAME itself fits.
std::string temporary_name(const std::string& base, std::mt19937& random)
{
    constexpr size_t kAdded = sizeof kTemporaryPrefix - 1 + sizeof kTemporarySuffix - 1;
    constexpr size_t kNameMax = 255;
    std::string name = kTemporaryPrefix + base.substr(0, kNameMax - kAdded) + kTemporarySuffix;
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (size_t i = name.size() - 6; i < name.size(); ++i)
        name[i] = kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// Creates the temporary and registers it for removal, with the cleanup
// signals held off so that none can come between the two. A replacement is
// made private first and given the old file's owner and mode after: the
// data are never readable by more than the old file allowed.
bool make_temporary(const Resolved& resolved, OutputFile* output)
{
    std::random_device seed;
    std::mt19937 random(seed());
    const mode_t creation_mode = resolved.target == Target::existing_file ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = resolved.directory + "/" + temporary_name(resolved.base, random);
        CleanupSignalsBlocked blocked;
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creation_mode);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        output->cleanup_slot = register_temporary(path.c_str());
        if (output->cleanup_slot < 0) {
            ::unlink(path.c_str());
            ::close(descriptor);
            errno = ENAMETOOLONG;
            return false;
        }
        output->descriptor = descriptor;
        output->temporary_path = path;
        return true;
    }
    return false;
}

// The owner and group where the process may set them (a user may give a
// file to a group of theirs, only root to another user), then the mode:
// chown may clear the set-id bits, and these are not carried over anyway,
// as writing through a redirection clears them too.
void take_over_attributes(int descriptor, const struct stat& existing)
{
    if (::fchown(descriptor, existing.st_uid, existing.st_gid) != 0)
        (void)!::fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid);
    ::fchmod(descriptor, existing.st_mode & 0777);
}

void open_standard_output(bool closed, OutputFile* output)
{
    output->descriptor = STDOUT_FILENO;
    output->name = "standard output";
    output->to_standard_output = true;
    refuse_unusable_standard_output(closed);
}

void open_in_place(const char* path, OutputFile* output)
{
    output->descriptor = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (output->descriptor < 0)
        cannot_write(path, errno);
}

void open_through_temporary(const Resolved& resolved, OutputFile* output)
{
    const bool replacing = resolved.target == Target::existing_file;
    output->final_path = resolved.directory + "/" + resolved.base;
    // What a redirection would refuse; the rename alone would not ask.
    if (replacing && ::faccessat(AT_FDCWD, output->final_path.c_str(), W_OK, AT_EACCESS) != 0)
        pm_error("cannot write '%s': %s", pm_shown_name(output->name).c_str(), std::strerror(errno));

    install_temporary_cleanup();
    if (!make_temporary(resolved, output)) {
        const int error = errno;
        if (!replacing || error == ENAMETOOLONG)
            cannot_write(output->name, error);
        pm_error("cannot replace '%s' safely: no temporary file can be made in '%s' (%s); "
                 "a redirection (> %s) would write it in place",
                 pm_shown_name(output->name).c_str(), pm_shown_name(resolved.directory).c_str(),
                 std::strerror(error), pm_shown_name(output->name).c_str());
    }
    output->replaces_existing = replacing;
    if (replacing)
        take_over_attributes(output->descriptor, resolved.existing);
}

}  // namespace

bool find_output_target(const char* path, OutputTarget* target)
{
    Resolved resolved;
    if (!resolve(path, &resolved))
        return false;
    target->in_place = resolved.target == Target::in_place;
    target->through_link = resolved.followed_link;
    target->directory = resolved.directory;
    target->name = resolved.base;
    return true;
}

void refuse_unusable_standard_output(bool closed)
{
    if (closed)
        pm_error("cannot write standard output: %s", std::strerror(EBADF));
    if (::isatty(STDOUT_FILENO))
        pm_error("standard output is a terminal; redirect it to a file or use --output=FILE");
}

void open_output(const char* path, bool standard_output_closed, OutputFile* output)
{
    if (!path || std::strcmp(path, "-") == 0) {
        open_standard_output(standard_output_closed, output);
    } else {
        output->name = path;
        Resolved resolved;
        if (!resolve(path, &resolved))
            cannot_write(path, errno);
        if (resolved.target == Target::in_place)
            open_in_place(path, output);
        else
            open_through_temporary(resolved, output);
    }
    output->sink = OutputSink{write_to_descriptor, &output->descriptor, output->name.c_str()};
}

void discard_output(OutputFile* output)
{
    if (output->to_standard_output)
        return;
    if (output->descriptor >= 0) {
        ::close(output->descriptor);
        output->descriptor = -1;
    }
    if (output->cleanup_slot >= 0) {
        remove_temporary(output->cleanup_slot);
        output->cleanup_slot = -1;
    }
}

void commit_output(OutputFile* output)
{
    if (output->to_standard_output)
        return;  // left open, as every stream we did not open
    // Only a replacement needs the data on the disk before the rename: a crash
    // then cannot lose both the old and the new content. A new name loses
    // nothing that was there.
    if (output->replaces_existing && ::fsync(output->descriptor) != 0)
        cannot_write(output->name, errno);
    const int descriptor = output->descriptor;
    output->descriptor = -1;
    if (::close(descriptor) != 0)
        cannot_write(output->name, errno);
    if (output->cleanup_slot < 0)
        return;
    CleanupSignalsBlocked blocked;
    if (::rename(output->temporary_path.c_str(), output->final_path.c_str()) != 0)
        cannot_write(output->name, errno);
    forget_temporary(output->cleanup_slot);
    output->cleanup_slot = -1;
}
