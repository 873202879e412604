// Allocations that fail where a test chooses: a replacement of the global
// operator new, linked only into test builds of the program
// (jfifenc_failing_allocations) and into the conversion fuzzer, never into
// the product. Every operator new counts, on any thread; the chosen one
// fails as an exhausted heap would (std::bad_alloc, or nullptr for the
// nothrow forms), and the others go to malloc.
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
