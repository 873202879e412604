/*
 * Runs a child process with pipes on its standard streams and returns its output and how it ended.
 * run_program supplies a body that executes a file and run_in_child one that calls a function;
 * both go through launch, which forks, feeds, drains and reaps. The jfifenc functions choose the
 * binary, from the environment or from a built-in path, and build the command line. launch changes
 * the SIGPIPE action of the whole process while it exchanges data.
 */
#include "support/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void set_nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Starts a child that runs child_body (which never returns) with its standard
// streams on pipes, feeds it stdin_data and collects its output and status.
ProgramResult launch(const std::function<void()>& child_body, const std::string& stdin_data,
                     const LaunchHooks& hooks)
{
    // Buffered output of this process must not be written twice by the child.
    std::fflush(nullptr);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe))
        throw std::runtime_error("pipe failed");

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // If the child kept the write end of its own input pipe, it would never see the end of its
        // input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // Runs after the streams are in place, so a hook can replace one of them, as
        // run_program_reading does.
        if (hooks.in_child)
            hooks.in_child();
        child_body();
        // Reached when execvp fails, for instance on a missing file; _exit skips the exit handlers
        // inherited from the test process.
        _exit(127);
    }
    close(in_pipe[0]);
    // While this process held a write end, the reads below would never reach the end of the
    // output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (hooks.started)
        hooks.started(pid);

    // The child may stop reading early (a fatal error), so a write to it must
    // not raise SIGPIPE in the test process.
    struct sigaction ignore{}, previous{};
    ignore.sa_handler = SIG_IGN;
    // Set after the fork, because an ignored signal stays ignored across exec and the child would
    // inherit it.
    sigaction(SIGPIPE, &ignore, &previous);

    ProgramResult result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (stdin_data.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of more than the pipe holds could stall here while the child, its own
        // output pipe full, waits to be read.
        set_nonblocking(in_fd);
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    char buffer[65536];
    const time_t deadline = time(nullptr) + hooks.deadline_seconds;
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        // With a limit of 5 set at second 100 the kill comes once the clock reads 106. The loop
        // then goes on, to collect what is left in the pipes.
        if (hooks.deadline_seconds > 0 && !result.hung && time(nullptr) > deadline) {
            result.hung = true;
            kill(pid, SIGKILL);
        }
        // With a deadline poll wakes at least once a second so that the check above runs; without
        // one it waits as long as it takes.
        const int polled = poll(fds, n, hooks.deadline_seconds > 0 ? 1000 : -1);
        if (polled < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            // A hang-up may come without POLLIN; the read below then returns 0 and closes the
            // descriptor.
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == in_fd) {
                ssize_t w = write(in_fd, stdin_data.data() + written, stdin_data.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // On an error such as EPIPE the child takes no more input: the rest counts as
                // written, so the next test closes the pipe.
                if (w < 0 && errno != EAGAIN) written = stdin_data.size();
                if (written == stdin_data.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            ssize_t r = read(fd, buffer, sizeof buffer);
            if (r > 0) {
                (fd == out_fd ? result.out : result.err).append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close(fd);
                (fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    // Still open when both outputs ended before the child had taken all its input.
    if (in_fd >= 0)
        close(in_fd);
    sigaction(SIGPIPE, &previous, nullptr);

    int status = 0;
    for (;;) {
        // Without a deadline this blocks and never returns 0, so the two branches for 0 below
        // apply only with one.
        const pid_t done = waitpid(pid, &status, hooks.deadline_seconds > 0 ? WNOHANG : 0);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (done == 0 && !result.hung && time(nullptr) > deadline) {
            // Its output ended but the child (which may have closed it) runs on.
            result.hung = true;
            kill(pid, SIGKILL);
            // Goes round again to reap the killed child, whose status then shows the signal.
            continue;
        }
        if (done == 0) {
            timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& stdin_data,
                          const LaunchHooks& hooks)
{
    return launch(
        [&argv] {
            // The pointers refer to the caller's strings, which outlive the call since launch runs
            // the body before it returns.
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());  // a path runs as given; a bare name (a wrapper) is looked up
        },
        stdin_data, hooks);
}

ProgramResult run_in_child(const std::function<int()>& body, const std::string& stdin_data,
                           const LaunchHooks& hooks)
{
    return launch(
        [&body] {
            const int status = body();
            // _exit does not flush stdio, so output that body left in buffers would be lost.
            std::fflush(nullptr);
            _exit(status);
        },
        stdin_data, hooks);
}

ProgramResult run_program_reading(const std::vector<std::string>& argv, int input_fd)
{
    // The empty input only closes the pipe; the hook then puts input_fd in its place. input_fd
    // must be above 2, since launch has by then put its pipes on 0 to 2.
    return run_program(argv, "", {.in_child = [input_fd] { dup2(input_fd, 0); }, .started = {}});
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // A final newline adds no empty line, but one in the middle counts: "a\n\nb\n" gives "a", ""
    // and "b".
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> jfifenc_command(const std::vector<std::string>& args, const std::string& program)
{
    std::vector<std::string> argv;
    if (const char* wrapper = std::getenv("JFIFENC_WRAPPER")) {
        std::istringstream words(wrapper);
        // The wrapper is split at white space and quotes have no meaning: "wrap -q" puts two words
        // before the program.
        for (std::string word; words >> word;)
            argv.push_back(word);
    }
    argv.push_back(program.empty() ? jfifenc_program() : program);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::string jfifenc_program()
{
    const char* chosen = std::getenv("JFIFENC_PROGRAM");
    // A variable set to nothing counts as unset.
    return chosen && *chosen ? chosen : JFIFENC_BINARY;
}

std::string jfifenc_failing_allocations_program()
{
    const char* chosen = std::getenv("JFIFENC_FAILING_ALLOCATIONS_PROGRAM");
    return chosen && *chosen ? chosen : JFIFENC_FAILING_ALLOCATIONS_BINARY;
}

bool jfifenc_sanitized()
{
    const char* chosen = std::getenv("JFIFENC_PROGRAM");
    // The built-in answer holds only for the built-in binary; a program chosen by the environment
    // counts as sanitized only if the second variable is exactly "1".
    if (!chosen || !*chosen)
        return JFIFENC_BINARY_SANITIZED;
    const char* sanitized = std::getenv("JFIFENC_PROGRAM_SANITIZED");
    return sanitized && std::strcmp(sanitized, "1") == 0;
}

ProgramResult run_jfifenc(const std::vector<std::string>& args, const std::string& stdin_data,
                          const LaunchHooks& hooks)
{
    return run_program(jfifenc_command(args, hooks.program), stdin_data, hooks);
}

namespace {

// The copy and its directory, removed at the end of the test program.
struct ProgramCopy {
    std::string directory;
    std::string path;
    ~ProgramCopy()
    {
        // The file goes first, as rmdir removes only empty directories.
        if (!path.empty())
            unlink(path.c_str());
        if (!directory.empty())
            rmdir(directory.c_str());
    }
};

void copy_program(const std::string& from, const std::string& to)
{
    const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        throw std::runtime_error("cannot read " + from + ": " + std::strerror(errno));
    // O_EXCL makes the open fail if the file already exists, so nothing is overwritten.
    const int copy = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (copy < 0) {
        close(source);
        throw std::runtime_error("cannot make " + to + ": " + std::strerror(errno));
    }
    char buffer[1 << 16];
    bool copied = true;
    for (ssize_t got; (got = read(source, buffer, sizeof buffer)) != 0;) {
        // A short write counts as a failure too, instead of being continued.
        if (got < 0 || write(copy, buffer, static_cast<size_t>(got)) != got) {
            copied = false;
            break;
        }
    }
    close(source);
    // The umask may have narrowed the mode given to open.
    if (fchmod(copy, 0755) != 0 || close(copy) != 0 || !copied)
        throw std::runtime_error("cannot copy " + from + " to " + to);
}

}  // namespace

std::string jfifenc_program_for_every_user()
{
    static ProgramCopy copy;
    // The static copy is made by the first call and shared by later ones; an empty path means it
    // is not made yet.
    if (copy.path.empty()) {
        std::string directory = "/tmp/jfifenc-program-XXXXXX";
        // mkdtemp replaces the X's in the string itself, so directory holds the real name
        // afterwards.
        if (!mkdtemp(directory.data()))
            throw std::runtime_error("mkdtemp failed");
        copy.directory = directory;
        // mkdtemp gives access to the owner alone, and other users could not reach the file
        // inside.
        if (chmod(directory.c_str(), 0755) != 0)
            throw std::runtime_error("cannot open " + directory + " to every user");
        const std::string path = directory + "/jfifenc";
        copy_program(jfifenc_program(), path);
        // Set last: if a step above throws, the path stays empty and the next call tries again.
        copy.path = path;
    }
    return copy.path;
}

ProgramResult run_jfifenc_with_threads(const char* setting, const std::vector<std::string>& args)
{
    // env comes before any wrapper words, so wrapper and program both inherit the setting while
    // this process's environment stays as it is.
    std::vector<std::string> argv = {"/usr/bin/env", std::string("JFIFENC_THREADS=") + setting};
    for (const std::string& word : jfifenc_command(args))
        argv.push_back(word);
    return run_program(argv);
}
