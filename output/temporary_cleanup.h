// Temporary output files that an exit or a signal must remove, and a
// progress line that a signal must end.
//
// The set is process-wide on purpose: a signal handler can reach nothing
// else. It holds only names, each in a fixed slot, so the handler can unlink
// them without taking a lock or allocating.
#pragma once

#include <csignal>

// Signals whose default action ends the process. Each that was not ignored
// at start removes every registered temporary and ends an open progress line
// (see pm_progress_line_open), then ends the process by the same signal, so
// the parent sees how the run ended.
constexpr int kCleanupSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXFSZ,
                                   SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};

// How many temporaries can be registered at once: conversions that write
// side by side hold one each.
constexpr int kTemporarySlots = 64;

// Installs the handlers and the exit handler once; later calls do nothing.
void install_temporary_cleanup();

// Blocks kCleanupSignals in the calling thread while it lives: create or
// rename a temporary and register or forget it in one step. A handler that
// runs on another thread meanwhile waits for the step to end before it
// removes the temporaries.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked();
    ~CleanupSignalsBlocked();
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// Registers path (copied) for removal; returns its slot, or -1 when the path
// is too long or every slot is taken (the caller then refuses to write).
int register_temporary(const char* path);

// The temporary in slot has been renamed or removed: forget it.
void forget_temporary(int slot);

// Unlinks the temporary in slot now and forgets it.
void remove_temporary(int slot);
