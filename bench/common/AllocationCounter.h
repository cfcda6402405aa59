// Counts the allocations made through operator new (plain, array and over-aligned) in the
// program it is linked into: on every thread together, and on each thread by itself (so a
// benchmark can ask what the main thread or the audio thread allocated while other threads go
// about their own business). A benchmark takes a count before and after the stretch it measures
// and reports the difference. Linking the gh_bench_common library replaces the global operator
// new and delete of the whole program. Any thread.
#pragma once

#include <cstdint>

namespace gh {

// Allocations made so far by all threads.
uint64_t AllocationCount();
// Allocations made so far by the calling thread.
uint64_t ThreadAllocationCount();

}  // namespace gh
