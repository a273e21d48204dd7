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
#define QUINTARELLO_HUGE_PAGES 1
constexpr std::size_t kHugePage = std::size_t{2} << 20;

double secondsNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
#endif

std::size_t pageSize() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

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

// Huge pages are advice only (a system without them gives small ones), and provided ahead
// rather than faulted in while a read copies into them, which measured slower and now and
// then far slower. They are not always at hand: on a virtual machine that gives free memory
// back to its host (free page reporting, which reports free blocks of exactly the huge-page
// size), a huge page provided a few seconds after memory was freed measured about 4 ms,
// against 0.05 ms when one is at hand and 0.5 ms for the same 2 MiB in small pages either way.
// So their cost is kept, and once they have cost more than small pages would have (with some
// grace, so that a thread preempted once on a busy machine does not give up on them), the
// rest of the block comes in small pages: in the slow case after a page or two.
BlockPages::BlockPages(std::size_t bytes) noexcept {
  if (bytes == 0) return;
#ifdef QUINTARELLO_HUGE_PAGES
  // Huge pages need an aligned start: map one huge page more and cut the ends off.
  if (bytes > static_cast<std::size_t>(-1) - 2 * kHugePage) return;
  const std::size_t asked = bytes + kHugePage;
  void* mapped = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::uintptr_t end = (aligned + bytes + pageSize() - 1) & ~std::uintptr_t{pageSize() - 1};
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (start + asked > end) ::munmap(reinterpret_cast<void*>(end), start + asked - end);
  memory_ = reinterpret_cast<std::uint8_t*>(aligned);
  mapped_ = end - aligned;
  hugePages_ = ::madvise(memory_, mapped_, MADV_HUGEPAGE) == 0;
#else
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return;
  memory_ = static_cast<std::uint8_t*>(mapped);
  mapped_ = bytes;
#endif
  bytes_ = bytes;
  inUse.fetch_add(bytes_, std::memory_order_relaxed);
}

BlockPages::~BlockPages() {
  if (memory_ == nullptr) return;
  ::munmap(memory_, mapped_);
  inUse.fetch_sub(bytes_, std::memory_order_relaxed);
}

void BlockPages::provide(std::size_t offset, std::size_t length) noexcept {
  if (memory_ == nullptr || offset >= bytes_ || length == 0) return;
  length = std::min(length, bytes_ - offset);
  const std::size_t page = pageSize();
  const std::size_t first = offset / page * page;
  const std::size_t last = std::min(mapped_, (offset + length + page - 1) / page * page);
#ifdef QUINTARELLO_HUGE_PAGES
  const double start = hugePages_ ? secondsNow() : 0.0;
  // Where the kernel cannot provide pages ahead (before 5.14), the read faults them in.
  ::madvise(memory_ + first, last - first, MADV_POPULATE_WRITE);
  if (!hugePages_) return;
  constexpr double kSmallPagesSeconds = 0.5e-3 / kHugePage;  // a byte's, measured
  constexpr double kGraceSeconds = 2e-3;
  hugePageSeconds_ += secondsNow() - start;
  hugePageBytes_ += last - first;
  if (hugePageSeconds_ > kSmallPagesSeconds * static_cast<double>(hugePageBytes_) + kGraceSeconds) {
    hugePages_ = false;
    const std::size_t rest = (last + kHugePage - 1) / kHugePage * kHugePage;
    if (rest < mapped_) ::madvise(memory_ + rest, mapped_ - rest, MADV_NOHUGEPAGE);
  }
#else
  (void)first;
  (void)last;
#endif
}

std::size_t pageMemoryInUse() noexcept {
  return inUse.load(std::memory_order_relaxed);
}

}  // namespace quintarello::platform
