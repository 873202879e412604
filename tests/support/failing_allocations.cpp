/*
 * Counts the calls of operator new and makes the chosen one fail. Each wrapper first asks
 * this_one_fails, which numbers the call and compares the number with the choice; the wrapper then
 * throws or returns nullptr, or hands the call to its real counterpart. The choice lives in
 * atomics, as any thread may allocate, and comes from the environment or from fail_allocation.
 */
#include "support/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> counted{0};
std::atomic<uint64_t> fail_at{0};  // the count whose allocation fails; 0: none
std::atomic<bool> every_later{false};
std::atomic<bool> failed{false};
std::atomic<bool> environment_read{false};

// Read at the first allocation, which may come before main; getenv and
// strtoull take no memory.
void read_environment()
{
    // The exchange lets one caller through to parse; fail_allocation sets the same flag, so the
    // environment cannot replace its choice afterwards.
    if (environment_read.exchange(true))
        return;
    const char* chosen = std::getenv("JFIFENC_FAIL_ALLOCATION");
    if (!chosen || !*chosen)
        return;
    char* end = nullptr;
    // Text that does not start with a number gives 0, which fails none. For "3+" n is 3 and end
    // points at the plus sign.
    const uint64_t n = std::strtoull(chosen, &end, 10);
    every_later.store(end && *end == '+');
    fail_at.store(n);
}

bool this_one_fails()
{
    read_environment();
    // fetch_add returns the count before this call, so the first call is number 1, and
    // simultaneous calls get different numbers.
    const uint64_t n = counted.fetch_add(1) + 1;
    const uint64_t at = fail_at.load();
    // With at 3, calls 1 and 2 pass and call 3 fails; call 4 fails only when every_later is set.
    if (at == 0 || n < at || (n > at && !every_later.load()))
        return false;
    failed.store(true);
    return true;
}

}  // namespace

// The real operator new of every form, which the wrappers call unless the
// allocation is the one that fails.
extern "C" {
// The linker resolves __real_X to the original X. These are mangled names in which m stands for
// unsigned long, so they fit platforms where size_t is that type.
void* __real__Znwm(std::size_t size);
void* __real__Znam(std::size_t size);
void* __real__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept;
void* __real__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept;
void* __real__ZnwmSt11align_val_t(std::size_t size, std::align_val_t alignment);
void* __real__ZnamSt11align_val_t(std::size_t size, std::align_val_t alignment);
void* __real__ZnwmSt11align_val_tRKSt9nothrow_t(std::size_t size, std::align_val_t alignment,
                                                const std::nothrow_t& tag) noexcept;
void* __real__ZnamSt11align_val_tRKSt9nothrow_t(std::size_t size, std::align_val_t alignment,
                                                const std::nothrow_t& tag) noexcept;
}

namespace failing_allocations {

void fail_allocation(uint64_t n, bool every_one_later)
{
    environment_read.store(true);  // the caller chooses instead
    // With 0 here no number matches while the other fields are reset; the new choice is stored
    // last, once they are ready.
    fail_at.store(0);
    counted.store(0);
    failed.store(false);
    every_later.store(every_one_later);
    fail_at.store(n);
}

uint64_t allocations_counted()
{
    return counted.load();
}

bool allocation_failed()
{
    return failed.load();
}

}  // namespace failing_allocations

// The wrappers the linker puts in place of operator new (--wrap): the
// operators stay the runtime's own, a sanitizer's included.
extern "C" {

void* __wrap__Znwm(std::size_t size)
{
    // Asked before any memory is taken, so a failing call leaves nothing to free.
    if (this_one_fails())
        throw std::bad_alloc();
    return __real__Znwm(size);
}

void* __wrap__Znam(std::size_t size)
{
    if (this_one_fails())
        throw std::bad_alloc();
    return __real__Znam(size);
}

void* __wrap__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept
{
    // The function is noexcept: an exception here would end the process, so failure is a nullptr.
    return this_one_fails() ? nullptr : __real__ZnwmRKSt9nothrow_t(size, tag);
}

void* __wrap__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept
{
    return this_one_fails() ? nullptr : __real__ZnamRKSt9nothrow_t(size, tag);
}

void* __wrap__ZnwmSt11align_val_t(std::size_t size, std::align_val_t alignment)
{
    if (this_one_fails())
        throw std::bad_alloc();
    return __real__ZnwmSt11align_val_t(size, alignment);
}

void* __wrap__ZnamSt11align_val_t(std::size_t size, std::align_val_t alignment)
{
    if (this_one_fails())
        throw std::bad_alloc();
    return __real__ZnamSt11align_val_t(size, alignment);
}

void* __wrap__ZnwmSt11align_val_tRKSt9nothrow_t(std::size_t size, std::align_val_t alignment,
                                                const std::nothrow_t& tag) noexcept
{
    return this_one_fails() ? nullptr : __real__ZnwmSt11align_val_tRKSt9nothrow_t(size, alignment, tag);
}

void* __wrap__ZnamSt11align_val_tRKSt9nothrow_t(std::size_t size, std::align_val_t alignment,
                                                const std::nothrow_t& tag) noexcept
{
    return this_one_fails() ? nullptr : __real__ZnamSt11align_val_tRKSt9nothrow_t(size, alignment, tag);
}

}  // extern "C"
