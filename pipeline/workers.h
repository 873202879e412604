// Worker threads, one mechanism for every user: images side by side in a
// batch, the reading thread of one image, and the threads of its bands.
// The work a thread runs decides what it takes next; this starts the
// threads, asks them to stop, and joins them on every way out.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

struct Workers {
    std::vector<std::thread> threads;
    // Asks the work to end early, before the threads are joined on a way out
    // that does not wait for it (empty: the work ends by itself).
    std::function<void()> stop;
    std::mutex lock;
    std::exception_ptr escaped;  // the first exception a worker let out

    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers();
};

// Starts up to count threads, the k-th running work(k). Fewer when the
// system has no more threads to give (none: the caller does the work
// itself); std::bad_alloc is left to the caller, whose conversion it ends
// or who goes on with those started. Returns how many run. Each thread
// keeps its own copy of work, so what work refers to must outlive the
// workers (be declared before them), and work itself need not.
template <typename Work>
unsigned start_workers(Workers& workers, unsigned count, const Work& work)
{
    workers.threads.reserve(workers.threads.size() + count);
    for (unsigned k = 0; k < count; ++k) {
        try {
            workers.threads.emplace_back([&workers, work, k] {
                // Nothing may leave a thread: it is kept for join_workers.
                try {
                    work(k);
                } catch (...) {
                    std::lock_guard<std::mutex> hold(workers.lock);
                    if (!workers.escaped)
                        workers.escaped = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    return static_cast<unsigned>(workers.threads.size());
}

// Waits for every worker to finish its work, then throws on this thread
// what a worker let out.
void join_workers(Workers& workers);

// Asks the work to stop and waits for every worker; what one let out is
// dropped, as the caller is already on its way out.
void stop_workers(Workers& workers) noexcept;
