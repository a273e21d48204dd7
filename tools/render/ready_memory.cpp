/*
 * Owns one block from the platform's page allocator; pointer and size move together, so a
 * moved-from object is left empty.
 */
#include "tools/render/ready_memory.h"

#include <new>
#include <utility>

#include "platform/page_memory.h"

namespace quintarello::render {

ReadyMemory::ReadyMemory(std::size_t bytes) {
  if (bytes == 0) return;
  data_ = platform::allocatePages(bytes);
  if (data_ == nullptr) throw std::bad_alloc();
  size_ = bytes;
}

ReadyMemory::~ReadyMemory() {
  release();
}

ReadyMemory::ReadyMemory(ReadyMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ReadyMemory& ReadyMemory::operator=(ReadyMemory&& other) noexcept {
  if (this != &other) {
    // The old block goes back before the new one is taken; the self-move test keeps this from
    // releasing the block being moved.
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void ReadyMemory::release() noexcept {
  platform::releasePages(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace quintarello::render
