/*
 * Works out how many threads an image gets, from 1 to MAX_THREADS.
 */
#include "pipeline/threads.h"

#include <algorithm>
#include <cstring>
#include <sched.h>
#include <unistd.h>

unsigned available_cores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // The affinity call can fail where the kernel's processor mask is larger than cpu_set_t.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

unsigned image_threads(int asked, unsigned cores, const char* threads_setting)
{
    if (threads_setting && std::strcmp(threads_setting, "1") == 0)
        return 1;
    const unsigned wanted = asked > 0 ? static_cast<unsigned>(asked) : cores;
    // With 6 cores, asked 0 gives 6 and asked 100 gives 64.
    return std::clamp(wanted, 1u, MAX_THREADS);
}
