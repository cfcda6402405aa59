// Counts the allocations made through operator new in the program it is linked into: on every
// thread together, and on each thread by itself (so a benchmark can ask what the main thread
// allocated while worker threads go about their own business). Any thread.
#pragma once

#include <cstdint>

namespace gh {

// Allocations made so far by all threads.
uint64_t AllocationCount();
// Allocations made so far by the calling thread.
uint64_t ThreadAllocationCount();

}  // namespace gh
