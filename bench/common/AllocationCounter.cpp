#include "bench/common/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> allocations{0};
// Plain data, so reading it needs no thread-local set-up (which could itself allocate).
thread_local uint64_t threadAllocations = 0;

void Count() {
  allocations.fetch_add(1, std::memory_order_relaxed);
  ++threadAllocations;
}

}  // namespace

// The array and nothrow forms of the standard library call these, so they are counted too.
void* operator new(std::size_t size) {
  Count();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align) {
  Count();
  const std::size_t a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace gh {

uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }
uint64_t ThreadAllocationCount() { return threadAllocations; }

}  // namespace gh
