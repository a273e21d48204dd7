/*
 * Replaces the global new and delete operators with versions that keep a running total of the
 * bytes callers asked for, and the highest value it reached. Every form of new ends in allocate,
 * which stores the requested size and the header's length just before the caller's part; every
 * form of delete ends in release, which reads them back to lower the total and find the start of
 * the block. The two atomics are shared by all threads and by every HeapPeak, whose constructor
 * restarts the peak at the current total, so scopes that overlap disturb each other's result.
 */
#include "heap_bytes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Each block carries its size in front, at the largest fundamental alignment so the caller's
// part keeps that alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};

void noteHeld(std::size_t size) {
  // fetch_add returns the total before this block, so adding size gives the total this very call
  // produced, even if other threads allocate in between.
  const std::size_t now = held.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange loads the current peak into seen, so the loop ends once this total is stored
  // or another thread has recorded one at least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void* allocate(std::size_t size, std::size_t alignment) noexcept {
  const std::size_t header = std::max(kHeader, alignment);
  // Keeps the sums below from wrapping round to a small block. For 100 bytes aligned to 64, header
  // is 64 and the rounded size is (128 + 99) / 64 * 64 = 192, a multiple of the alignment that
  // covers the 164 bytes needed.
  if (size > static_cast<std::size_t>(-1) - 2 * header) return nullptr;
  // Over-aligned blocks come aligned from the start; `header` is then their alignment.
  void* raw = header == kHeader
                  ? std::malloc(header + size)
                  : std::aligned_alloc(header, (2 * header + size - 1) / header * header);
  auto* block = static_cast<unsigned char*>(raw);
  if (block == nullptr) return nullptr;
  // The size sits right before the caller's part; the offset to the block before that.
  std::memcpy(block + header - sizeof(std::size_t), &size, sizeof size);
  std::memcpy(block + header - 2 * sizeof(std::size_t), &header, sizeof header);
  noteHeld(size);
  return block + header;
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  auto* user = static_cast<unsigned char*>(pointer);
  std::size_t size;
  std::size_t header;
  std::memcpy(&size, user - sizeof(std::size_t), sizeof size);
  std::memcpy(&header, user - 2 * sizeof(std::size_t), sizeof header);
  held.fetch_sub(size, std::memory_order_relaxed);
  std::free(user - header);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment = kHeader) {
  if (void* pointer = allocate(size, alignment)) return pointer;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, kHeader);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, kHeader);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer) noexcept {
  release(pointer);
}
void operator delete[](void* pointer) noexcept {
  release(pointer);
}
// The size passed in is ignored, since the header already holds the one that was counted.
void operator delete(void* pointer, std::size_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  release(pointer);
}

namespace quintarello::test {

std::size_t heapBytesHeld() {
  return held.load(std::memory_order_relaxed);
}

HeapPeak::HeapPeak() : start_(held.load(std::memory_order_relaxed)) {
  peak.store(start_, std::memory_order_relaxed);
}

HeapPeak::~HeapPeak() = default;

std::size_t HeapPeak::bytes() const {
  const std::size_t top = peak.load(std::memory_order_relaxed);
  // A later scope may have restarted the shared peak below start_; the unsigned difference would
  // then wrap, so the answer is 0.
  return top > start_ ? top - start_ : 0;
}

}  // namespace quintarello::test
