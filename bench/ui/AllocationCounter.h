// Counts every allocation made through operator new in the program it is linked into.
#pragma once

#include <cstdint>

namespace gh {

uint64_t AllocationCount();

}  // namespace gh
