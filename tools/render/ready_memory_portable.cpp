/*
 * Owns a block from operator new, handed on by moves and freed by its last holder.
 */
#include <new>
#include <utility>

#include "tools/render/ready_memory.h"

namespace quintarello::render {

// Plain heap memory: its pages come as they are first written.
ReadyMemory::ReadyMemory(std::size_t bytes) : size_(bytes) {
  // Zero bytes leave data_ null, so release has nothing to free. On failure operator new itself
  // throws std::bad_alloc, so no check follows.
  if (bytes != 0) data_ = ::operator new(bytes);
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
  if (data_ != nullptr) ::operator delete(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace quintarello::render
