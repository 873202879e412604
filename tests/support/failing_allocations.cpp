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
    if (environment_read.exchange(true))
        return;
    const char* chosen = std::getenv("JFIFENC_FAIL_ALLOCATION");
    if (!chosen || !*chosen)
        return;
    char* end = nullptr;
    const uint64_t n = std::strtoull(chosen, &end, 10);
    every_later.store(end && *end == '+');
    fail_at.store(n);
}

bool this_one_fails()
{
    read_environment();
    const uint64_t n = counted.fetch_add(1) + 1;
    const uint64_t at = fail_at.load();
    if (at == 0 || n < at || (n > at && !every_later.load()))
        return false;
    failed.store(true);
    return true;
}

void* allocate(std::size_t size) noexcept
{
    return this_one_fails() ? nullptr : std::malloc(size ? size : 1);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept
{
    if (this_one_fails())
        return nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    return std::aligned_alloc(align, rounded ? rounded : align);
}

}  // namespace

namespace failing_allocations {

void fail_allocation(uint64_t n, bool every_one_later)
{
    environment_read.store(true);  // the caller chooses instead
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

void* operator new(std::size_t size)
{
    if (void* memory = allocate(size))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* memory = allocate(size))
        return memory;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* memory = allocate_aligned(size, alignment))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    if (void* memory = allocate_aligned(size, alignment))
        return memory;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_aligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_aligned(size, alignment);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
