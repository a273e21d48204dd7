/*
 * Replaces the global operator new and delete with versions that fail on demand: a test arms a
 * size, runs the code that allocates it, then takes the count of failures. Taking the count does
 * not disarm the size. Array forms are covered too, since by default they call these.
 */
#include "failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/aligned_memory.h"

namespace {
std::atomic<std::size_t> failingSize{0};
std::atomic<int> failures{0};
}  // namespace

namespace quintarello::test {

void failAllocationsOfSize(std::size_t size) {
  failingSize.store(size);
}
int takeAllocationFailures() {
  return failures.exchange(0);
}

}  // namespace quintarello::test

void* operator new(std::size_t size) {
  // 0 means disarmed, so a zero-byte request must not match it.
  if (size != 0 && size == failingSize.load()) {
    failures.fetch_add(1);
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would look like exhausted memory, so one byte is requested
  // instead.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

// Over-aligned types (the sound engine's scratch buffers) come through the aligned forms.
namespace {
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  if (size != 0 && size == failingSize.load()) {
    failures.fetch_add(1);
    throw std::bad_alloc();
  }
  void* memory = quintarello::test::alignedAllocate(size, static_cast<std::size_t>(alignment));
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void freeAligned(void* memory) {
  quintarello::test::alignedFree(memory);
}
}  // namespace

void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
// Memory from an aligned new comes back through the aligned delete, which keeps it away from
// std::free.
void operator delete(void* memory, std::align_val_t) noexcept {
  freeAligned(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  freeAligned(memory);
}
