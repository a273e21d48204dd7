#include "failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> failingSize{0};
std::atomic<int> failures{0};
}  // namespace

namespace quintarello::test {

void failAllocationsOfSize(std::size_t size) { failingSize.store(size); }
int takeAllocationFailures() { return failures.exchange(0); }

}  // namespace quintarello::test

void* operator new(std::size_t size) {
  if (size != 0 && size == failingSize.load()) {
    failures.fetch_add(1);
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
