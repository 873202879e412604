#include "support/heap_in_use.h"

#include <malloc.h>

// From the sanitizer runtime when there is one (GCC installs no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

size_t heap_in_use()
{
    if (__sanitizer_get_current_allocated_bytes != nullptr)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
