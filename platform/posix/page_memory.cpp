/*
 * Maps large buffers straight from the system and keeps a process-wide count of the bytes asked
 * for.
 */
#include "platform/page_memory.h"

#include <sys/mman.h>

#include <atomic>

namespace quintarello::platform {

namespace {
std::atomic<std::size_t> inUse{0};
}  // namespace

void* allocatePages(std::size_t bytes) noexcept {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  // mmap reports failure as MAP_FAILED, not null, so it is translated here, before the count
  // moves.
  if (memory == MAP_FAILED) return nullptr;
  // The count guards no other data, so relaxed order is enough.
  inUse.fetch_add(bytes, std::memory_order_relaxed);
  return memory;
}

void releasePages(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  ::munmap(memory, bytes);
  inUse.fetch_sub(bytes, std::memory_order_relaxed);
}

std::size_t pageMemoryInUse() noexcept {
  return inUse.load(std::memory_order_relaxed);
}

}  // namespace quintarello::platform
