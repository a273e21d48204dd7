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

void releasePages(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  ::operator delete(memory);
  inUse.fetch_sub(bytes, std::memory_order_relaxed);
}

// No huge pages without a privilege few users hold, and pages come on first touch whatever
// the call: the plain block serves.
BlockPages::BlockPages(std::size_t bytes) noexcept {
  if (bytes == 0) return;
  memory_ = static_cast<std::uint8_t*>(::operator new(bytes, std::nothrow));
  if (memory_ == nullptr) return;
  bytes_ = bytes;
  mapped_ = bytes;
  inUse.fetch_add(bytes_, std::memory_order_relaxed);
}

BlockPages::~BlockPages() {
  if (memory_ == nullptr) return;
  ::operator delete(memory_);
  inUse.fetch_sub(bytes_, std::memory_order_relaxed);
}

void BlockPages::provide(std::size_t, std::size_t) noexcept {}

std::size_t pageMemoryInUse() noexcept {
  return inUse.load(std::memory_order_relaxed);
}

}  // namespace quintarello::platform
