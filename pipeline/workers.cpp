/*
 * Ends a set of workers, either by waiting for their work or by asking it to stop first.
 */
#include "pipeline/workers.h"

Workers::~Workers()
{
    stop_workers(*this);
}

void join_workers(Workers& workers)
{
    for (std::thread& thread : workers.threads)
        if (thread.joinable())
            thread.join();
    // Needs no lock once every thread is joined; the exchange keeps a second call from throwing it
    // again.
    if (workers.escaped)
        std::rethrow_exception(std::exchange(workers.escaped, nullptr));
}

void stop_workers(Workers& workers) noexcept
{
    bool running = false;
    for (const std::thread& thread : workers.threads)
        running = running || thread.joinable();
    // After join_workers nothing is joinable, so the destructor never calls stop.
    if (!running)
        return;
    if (workers.stop)
        workers.stop();
    for (std::thread& thread : workers.threads)
        if (thread.joinable())
            thread.join();
}
