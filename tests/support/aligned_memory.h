#pragma once
// Raw over-aligned blocks for the test programs that replace the global allocation functions
// (each its own policy): the Windows C runtime has no aligned_alloc, and its aligned blocks
// need their own free.

#include <cstddef>
#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace quintarello::test {

/// `size` bytes (at least one) at `alignment`, a power of two; null when none can be had.
inline void* alignedAllocate(std::size_t size, std::size_t alignment) noexcept {
  const std::size_t rounded =
      size == 0 ? alignment : (size + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
  return _aligned_malloc(rounded, alignment);
#else
  return std::aligned_alloc(alignment, rounded);
#endif
}

/// Frees a block of alignedAllocate; null is ignored.
inline void alignedFree(void* block) noexcept {
#if defined(_WIN32)
  _aligned_free(block);
#else
  std::free(block);
#endif
}

}  // namespace quintarello::test
