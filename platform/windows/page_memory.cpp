#include "platform/page_memory.h"

#include <atomic>
#include <new>

namespace quintarello::platform {

// Windows commits pages on first touch whatever the allocation call; the heap serves as well.
namespace {
std::atomic<std::size_t> inUse{0};
}  // namespace

void* allocatePages(std::size_t bytes) noexcept {
  void* memory = ::operator new(bytes, std::nothrow);
  if (memory != nullptr) inUse.fetch_add(bytes, std::memory_order_relaxed);
  return memory;
}

// No huge pages without a privilege few users hold: the plain block serves.
void* allocateBlockPages(std::size_t bytes) noexcept {
  return allocatePages(bytes);
}

void releasePages(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  ::operator delete(memory);
  inUse.fetch_sub(bytes, std::memory_order_relaxed);
}

std::size_t pageMemoryInUse() noexcept {
  return inUse.load(std::memory_order_relaxed);
}

}  // namespace quintarello::platform
