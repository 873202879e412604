#include "output/temporary_cleanup.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

#include "toolkit/messages.h"

namespace {

// Several conversions may run side by side, each with its own temporary.
constexpr int kSlots = kTemporarySlots;

struct Slot {
    std::atomic<bool> in_use{false};  // claimed by a writer
    std::atomic<bool> armed{false};   // path is complete and names a file to remove
    char path[PATH_MAX];
};

// Constant-initialised, so it stays in untouched zero pages: a constructor
// run at start-up wrote a flag in every slot, 64 page faults for each process.
constinit Slot slots[kSlots]{};

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads these flags");

// Threads that create or rename a temporary hold the cleanup signals off in
// themselves, but a signal can land on another thread between a creation
// and its registration. So a handler first says the process is ending, then
// waits for the creations under way to be registered; a creation that begins
// after that never happens (the thread waits for the end).
std::atomic<int> creations_under_way{0};
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the count");

void remove_all()
{
    for (Slot& slot : slots) {
        if (slot.armed.exchange(false))
            ::unlink(slot.path);
    }
}

// Async-signal-safe: unlink, write and re-raise only. The signal stays blocked
// until the handler returns, and then ends the process with its default action.
// An open progress line is ended, so that the shell's prompt, or whatever
// comes next on the terminal, starts on a line of its own.
void remove_all_and_reraise(int signal_number)
{
    const int saved_errno = errno;
    ending.store(true);
    while (creations_under_way.load() > 0) {
    }
    remove_all();
    if (pm_progress_line_open())
        (void)!::write(STDERR_FILENO, "\n", 1);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    errno = saved_errno;
}

void install_once()
{
    for (int signal_number : kCleanupSignals) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            continue;  // ignored by whoever started us (nohup): stays ignored
        struct sigaction handler {};
        handler.sa_handler = remove_all_and_reraise;
        sigemptyset(&handler.sa_mask);
        for (int other : kCleanupSignals)
            sigaddset(&handler.sa_mask, other);  // one cleanup at a time
        sigaction(signal_number, &handler, nullptr);
    }
    std::atexit(remove_all);
}

}  // namespace

void install_temporary_cleanup()
{
    static std::once_flag installed;
    std::call_once(installed, install_once);
}

CleanupSignalsBlocked::CleanupSignalsBlocked()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal_number : kCleanupSignals)
        sigaddset(&blocked, signal_number);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
    creations_under_way.fetch_add(1);
    if (ending.load()) {
        // Another thread is ending the process by a signal: create nothing.
        creations_under_way.fetch_sub(1);
        for (;;)
            ::pause();
    }
}

CleanupSignalsBlocked::~CleanupSignalsBlocked()
{
    creations_under_way.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int register_temporary(const char* path)
{
    const size_t length = std::strlen(path);
    if (length >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].in_use.exchange(true))
            continue;
        std::memcpy(slots[i].path, path, length + 1);
        slots[i].armed.store(true);
        return i;
    }
    return -1;
}

void forget_temporary(int slot)
{
    if (slot < 0)
        return;
    slots[slot].armed.store(false);
    slots[slot].in_use.store(false);
}

void remove_temporary(int slot)
{
    if (slot < 0)
        return;
    if (slots[slot].armed.exchange(false))
        ::unlink(slots[slot].path);
    slots[slot].in_use.store(false);
}
