// The worker threads of a batch, of read-ahead and of bands: started with
// their numbers, joined with what escaped one thrown on the caller's
// thread, and asked to stop and joined on every way out.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/workers.h"

namespace {

TEST(Workers, EachRunsTheWorkWithItsNumber)
{
    std::vector<std::atomic<int>> runs(4);
    auto work = [&](unsigned k) { runs[k].fetch_add(1); };
    Workers workers;
    ASSERT_EQ(start_workers(workers, 4, work), 4u);
    join_workers(workers);
    for (const std::atomic<int>& count : runs)
        EXPECT_EQ(count.load(), 1);
}

// The work object may go before the workers are joined (a lambda declared
// after them, destroyed first on a way out): each thread runs its own copy.
TEST(Workers, WorkMayGoBeforeTheThreadsRunIt)
{
    std::atomic<bool> go{false};
    std::atomic<size_t> seen{0};
    Workers workers;
    {
        const std::vector<int> own(1000, 1);
        auto work = [&go, &seen, own](unsigned) {
            while (!go.load())
                std::this_thread::yield();
            seen.fetch_add(own.size());
        };
        ASSERT_EQ(start_workers(workers, 2, work), 2u);
    }
    go.store(true);
    join_workers(workers);
    EXPECT_EQ(seen.load(), 2000u);
}

TEST(Workers, WhatAWorkerLetsOutIsThrownWhereTheyAreJoined)
{
    auto work = [](unsigned k) {
        if (k == 1)
            throw std::runtime_error("worker 1");
    };
    Workers workers;
    ASSERT_EQ(start_workers(workers, 3, work), 3u);
    EXPECT_THROW(join_workers(workers), std::runtime_error);
    for (const std::thread& thread : workers.threads)
        EXPECT_FALSE(thread.joinable());
}

// Work that waits until asked to stop, left by an exception on the caller's
// side: the way out asks it to stop and joins every thread.
TEST(Workers, AWayOutAsksTheWorkToStopAndJoins)
{
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
    std::atomic<int> ended{0};
    auto work = [&](unsigned) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stopped; });
        ended.fetch_add(1);
    };
    try {
        Workers workers;
        workers.stop = [&] {
            {
                std::lock_guard<std::mutex> hold(lock);
                stopped = true;
            }
            changed.notify_all();
        };
        ASSERT_EQ(start_workers(workers, 2, work), 2u);
        throw std::runtime_error("the conversion failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(ended.load(), 2);
}

TEST(Workers, JoinedWorkIsNotAskedToStop)
{
    bool asked = false;
    auto work = [](unsigned) {};
    {
        Workers workers;
        workers.stop = [&] { asked = true; };
        ASSERT_EQ(start_workers(workers, 2, work), 2u);
        join_workers(workers);
    }
    EXPECT_FALSE(asked);
}

}  // namespace
