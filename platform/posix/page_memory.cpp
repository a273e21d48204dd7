#include "platform/page_memory.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

// Linux 5.14's advice to provide the pages of a range, written; older C headers lack the name.
#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif

namespace quintarello::platform {

namespace {

std::atomic<std::size_t> inUse{0};

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr std::size_t kHugePage = std::size_t{2} << 20;

double secondsNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Provides every page of `memory` (huge-page aligned) before it is written: in huge pages while
// they come quickly, else in small ones. Huge pages are advice only (a system without them
// gives small ones), and provided ahead rather than faulted in while a read copies into them,
// which measured slower and now and then far slower. They are not always at hand: on a
// virtual machine that gives free memory back to its host (free page reporting, which reports
// free blocks of exactly the huge-page size), a huge page provided a few seconds after memory
// was freed measured about 4 ms, against 0.05 ms when one is at hand and 0.5 ms for the same
// 2 MiB in small pages either way. So they are provided one at a time, timed, and once they
// have cost more than small pages would have (with some grace, so that a thread preempted
// once on a busy machine does not give up on them), the rest come in small pages: in the slow
// case after a page or two. False when
// the kernel cannot provide pages ahead (nothing was done).
bool provideHugePages(void* memory, std::size_t bytes) {
  constexpr std::size_t kStep = kHugePage;
  constexpr double kSmallPagesSeconds = 0.5e-3 / kHugePage;  // a byte's, measured
  constexpr double kGraceSeconds = 2e-3;
  ::madvise(memory, bytes, MADV_HUGEPAGE);
  auto* const base = static_cast<std::uint8_t*>(memory);
  const double start = secondsNow();
  for (std::size_t at = 0; at < bytes; at += kStep) {
    const std::size_t length = std::min(kStep, bytes - at);
    if (::madvise(base + at, length, MADV_POPULATE_WRITE) != 0) {
      if (at == 0) return false;
      break;  // left to be faulted in as it is written
    }
    const std::size_t done = at + length;
    const double smallPages = kSmallPagesSeconds * static_cast<double>(done);
    if (done < bytes && secondsNow() - start > smallPages + kGraceSeconds) {
      ::madvise(base + done, bytes - done, MADV_NOHUGEPAGE);
      ::madvise(base + done, bytes - done, MADV_POPULATE_WRITE);
      break;
    }
  }
  return true;
}
#endif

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
  if (!provideHugePages(memory, bytes)) {
    // A kernel without the advice to provide pages (before 5.14): the plain way.
    ::munmap(memory, end - aligned);
    return allocatePages(bytes);
  }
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
