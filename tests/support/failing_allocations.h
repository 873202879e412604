// Allocations that fail where a test chooses: every form of operator new
// wrapped by the linker (--wrap, the jfifenc_failing_allocations_hook
// library in CMakeLists.txt), only in a test build of the program
// (jfifenc_failing_allocations) and in the conversion fuzzer, never in the
// product. Every call of operator new from the program's code and the
// static runtime counts, on any thread; the chosen one fails as an
// exhausted heap would (std::bad_alloc, or nullptr for the nothrow forms),
// and the others go to the real operator, a sanitizer's included. (A
// shared libstdc++, as sanitizer builds have, allocates inside itself
// unseen: fewer allocations are counted there.)
//
// The program variant takes its choice from the environment:
// JFIFENC_FAIL_ALLOCATION=N fails the N-th allocation of the process
// (counted from 1), JFIFENC_FAIL_ALLOCATION=N+ that one and every later one.
#pragma once

#include <cstdint>

namespace failing_allocations {

// Fails the n-th allocation from now (1: the next one), and with every_later
// each after it too; 0 fails none. Counting starts again from here.
void fail_allocation(uint64_t n, bool every_later = false);

// Allocations counted since the last fail_allocation (or the start).
uint64_t allocations_counted();

// Whether an allocation has failed since the last fail_allocation.
bool allocation_failed();

}  // namespace failing_allocations
