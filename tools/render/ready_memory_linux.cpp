/*
 * Owns an anonymous private mapping, made in the constructor, handed on by moves and unmapped by
 * its last holder.
 */
#include <sys/mman.h>

#include <new>
#include <utility>

#include "tools/render/ready_memory.h"

namespace quintarello::render {

ReadyMemory::ReadyMemory(std::size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  // Populated in the one call that maps it: the kernel provides every page without a fault.
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  // mmap reports failure as MAP_FAILED, not null. Throwing here means the destructor never runs on
  // the half-built object, whose size is already set.
  if (memory == MAP_FAILED) throw std::bad_alloc();
  data_ = memory;
}

ReadyMemory::~ReadyMemory() { release(); }

ReadyMemory::ReadyMemory(ReadyMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ReadyMemory& ReadyMemory::operator=(ReadyMemory&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void ReadyMemory::release() noexcept {
  // Unmapping needs the length too, so size_ must stay paired with data_.
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace quintarello::render
