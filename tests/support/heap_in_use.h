// Bytes of the heap in use now: the sanitizer runtime's count when the test
// program is built with one (malloc's own count means nothing under it),
// else glibc's, mapped blocks included.
#pragma once

#include <cstddef>

size_t heap_in_use();
