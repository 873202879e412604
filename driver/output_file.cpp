/*
 * Opens the destination and later makes it final: open_output comes first, commit_output once
 * everything is written. The temporary's name, its final name and a flag saying that it exists are
 * file-scope state shared with the signal and exit handlers, so only one named output can be
 * pending at a time. Signals are held back while file and flag change together.
 */
#include "driver/output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/messages.h"

namespace {

// The signal handler and the exit handler can reach only file-scope state.
// temporary_path is written only while the signals are blocked.
char temporary_path[PATH_MAX + 32];
std::string final_path;
// Set right after the temporary is created and cleared right after the rename; the type is one a
// signal handler may read.
volatile sig_atomic_t temporary_exists = 0;

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temporary()
{
    if (temporary_exists) {
        ::unlink(temporary_path);
        temporary_exists = 0;
    }
}

// Async-signal-safe: unlink, then die of the same signal, so the parent sees
// how the run ended.
void remove_temporary_and_reraise(int signal_number)
{
    // The raised signal stays pending while its own handler runs, and takes effect with the
    // default action once the handler returns.
    if (temporary_exists)
        ::unlink(temporary_path);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Holds the cleanup signals back for a scope; one that arrives meanwhile is delivered when the
// scope ends. The earlier mask is put back, so a signal that was already blocked stays blocked.
class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal_number : CLEANUP_SIGNALS)
            sigaddset(&blocked, signal_number);
        sigprocmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

void install_cleanup()
{
    for (int signal_number : CLEANUP_SIGNALS) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            continue;  // ignored by whoever started us (nohup): stays ignored
        struct sigaction handler {};
        handler.sa_handler = remove_temporary_and_reraise;
        sigemptyset(&handler.sa_mask);
        sigaction(signal_number, &handler, nullptr);
    }
    // A static is initialised once, so repeated calls do not register the exit handler again.
    static const bool registered = std::atexit(remove_temporary) == 0;
    (void)registered;
}

void open_standard_output(OutputFile* output)
{
    output->descriptor = STDOUT_FILENO;
    output->name = "standard output";
    // Reading the flags changes nothing and fails if the descriptor is closed, which shows the
    // problem before any work is done.
    if (::fcntl(STDOUT_FILENO, F_GETFL) == -1)
        pm_error("cannot write standard output: %s", std::strerror(errno));
    if (::isatty(STDOUT_FILENO))
        pm_error("standard output is a terminal; redirect it to a file or use --output=FILE");
}

// "dir/photo.jpg" gives "dir/.photo.jpg.1a2b3c4d"; the name is new each time.
bool make_temporary(const std::string& path, int* descriptor)
{
    const size_t slash = path.rfind('/');
    // The directory keeps its slash and is empty for a bare name. The temporary must share the
    // target's directory because rename cannot cross file systems.
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int length = std::snprintf(temporary_path, sizeof temporary_path, "%s.%s.%08x",
                                         directory.c_str(), base.c_str(), static_cast<unsigned>(random()));
        // snprintf returns the length needed without the terminator, so a result equal to the
        // buffer size already means a cut name. errno is set by hand for the caller's message.
        if (length < 0 || static_cast<size_t>(length) >= sizeof temporary_path) {
            errno = ENAMETOOLONG;
            return false;
        }
        // 0666 through the umask: the permissions a shell redirection gives.
        *descriptor = ::open(temporary_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (*descriptor >= 0) {
            temporary_exists = 1;
            return true;
        }
        // O_EXCL makes an existing name fail with EEXIST, and only that is worth another random
        // number. After 100 collisions errno still holds EEXIST for the caller.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

}  // namespace

void open_output(const char* path, OutputFile* output)
{
    if (!path || std::strcmp(path, "-") == 0) {
        open_standard_output(output);
    } else {
        output->name = path;
        struct stat status;
        if (::stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
            // Renaming over /dev/null or a FIFO would replace it with a file.
            output->descriptor = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (output->descriptor < 0)
                pm_error("cannot write %s: %s", path, std::strerror(errno));
        } else {
            final_path = path;
            // Covers the steps from installing the handlers to setting the flag. A signal between
            // creating the file and setting the flag would otherwise leave the temporary behind.
            SignalsBlocked blocked;
            install_cleanup();
            if (!make_temporary(final_path, &output->descriptor))
                pm_error("cannot write %s: %s", path, std::strerror(errno));
            output->via_temporary = true;
        }
    }
    // The sink is given the address of the descriptor inside output, so output must stay where it
    // is while the sink is in use.
    output->sink = OutputSink{write_to_descriptor, &output->descriptor, output->name.c_str()};
}

void commit_output(OutputFile* output)
{
    if (output->descriptor == STDOUT_FILENO)
        return;  // left open, as every stream we did not open
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file. Devices and pipes are left out, as many refuse fsync.
    if (output->via_temporary && ::fsync(output->descriptor) != 0)
        pm_error("cannot write %s: %s", output->name.c_str(), std::strerror(errno));
    const int descriptor = output->descriptor;
    // Cleared before closing, so the old number is not kept even when close fails.
    output->descriptor = -1;
    if (::close(descriptor) != 0)
        pm_error("cannot write %s: %s", output->name.c_str(), std::strerror(errno));
    if (!output->via_temporary)
        return;
    // A signal held back here arrives with the flag already cleared, so its handler has nothing to
    // remove. If the rename fails, the flag is still set and the exit handler deletes the
    // temporary.
    SignalsBlocked blocked;
    if (::rename(temporary_path, final_path.c_str()) != 0)
        pm_error("cannot write %s: %s", output->name.c_str(), std::strerror(errno));
    temporary_exists = 0;
}
