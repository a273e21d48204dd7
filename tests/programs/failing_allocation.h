#pragma once
// The executable that links failing_allocation.cpp has its global operator new replaced:
// while a size is armed, every allocation of exactly that many bytes throws std::bad_alloc,
// in the plain and the over-aligned form alike.

#include <cstddef>

namespace quintarello::test {

/// Arms `size` (0 disarms).
void failAllocationsOfSize(std::size_t size);
/// How many allocations failed since the last call.
int takeAllocationFailures();

}  // namespace quintarello::test
