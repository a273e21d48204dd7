#include "platform/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

// Linux 5.14's advice to provide the pages of a range, written; older C headers lack the name.
#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif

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
  if (memory == MAP_FAILED) return nullptr;
  inUse.fetch_add(bytes, std::memory_order_relaxed);
  return memory;
}

void* allocateBlockPages(std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Huge pages need an aligned start: map one huge page more and cut the ends off.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes > static_cast<std::size_t>(-1) - kHugePage) return nullptr;
  void* mapped = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t end = (aligned + bytes + page - 1) & ~std::uintptr_t{page - 1};
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (start + bytes + kHugePage > end)
    ::munmap(reinterpret_cast<void*>(end), start + bytes + kHugePage - end);
  void* memory = reinterpret_cast<void*>(aligned);
  // Advice only: a system without huge pages gives small ones. The pages are then provided in
  // one call rather than faulted in while a read copies into them, which measured slower, and
  // now and then far slower, than either.
  ::madvise(memory, bytes, MADV_HUGEPAGE);
  ::madvise(memory, bytes, MADV_POPULATE_WRITE);
  inUse.fetch_add(bytes, std::memory_order_relaxed);
  return memory;
#else
  return allocatePages(bytes);
#endif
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
