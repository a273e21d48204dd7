/*
 * Stores messages back to back in a byte ring, each as its size followed by its body, either of
 * which may wrap past the end. Pushing adds at the tail and both pops take from the head. The copy
 * helpers and popLocked rely on the caller holding mutex_.
 */
#include "tools/render/lv2/work_queue.h"

#include <algorithm>
#include <cstring>

namespace quintarello::lv2host {

WorkQueue::WorkQueue(std::size_t capacityBytes)
    : capacity_(capacityBytes),
      ring_(std::make_unique_for_overwrite<std::uint8_t[]>(capacityBytes)) {}

void WorkQueue::copyIn(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // With capacity 16, head_ 10 and used_ 4, a 4-byte write starts at 14: two bytes go to 14 and
  // 15, two to 0 and 1.
  std::size_t at = (head_ + used_.load(std::memory_order_relaxed)) % capacity_;
  const std::size_t first = std::min(size, capacity_ - at);
  std::memcpy(ring_.get() + at, bytes, first);
  std::memcpy(ring_.get(), bytes + first, size - first);
  used_.store(used_.load(std::memory_order_relaxed) + size, std::memory_order_release);
}

void WorkQueue::copyOut(void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  const std::size_t first = std::min(size, capacity_ - head_);
  std::memcpy(bytes, ring_.get() + head_, first);
  std::memcpy(bytes + first, ring_.get(), size - first);
  head_ = (head_ + size) % capacity_;
  used_.store(used_.load(std::memory_order_relaxed) - size, std::memory_order_relaxed);
}

bool WorkQueue::push(std::uint32_t size, const void* data) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Size and body are checked together, so a refused message leaves no part behind. With 8 bytes
    // free, a 4-byte body fits and a 5-byte one does not.
    if (capacity_ - used_.load(std::memory_order_relaxed) < sizeof size + size) return false;
    copyIn(&size, sizeof size);
    if (size > 0) copyIn(data, size);
  }
  ready_.notify_one();
  return true;
}

bool WorkQueue::popLocked(std::vector<std::uint8_t>& message) {
  if (used_.load(std::memory_order_relaxed) == 0) return false;
  std::uint32_t size = 0;
  copyOut(&size, sizeof size);
  message.resize(size);
  if (size > 0) copyOut(message.data(), size);
  return true;
}

bool WorkQueue::pop(std::vector<std::uint8_t>& message) {
  // Seen empty here, it was empty at some moment of this call, as it would be under the lock.
  if (used_.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return popLocked(message);
}

bool WorkQueue::waitPop(std::vector<std::uint8_t>& message) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Messages queued before close() are still handed out, since popLocked fails only on an empty
  // ring.
  ready_.wait(lock, [this] { return used_.load(std::memory_order_relaxed) > 0 || closed_; });
  return popLocked(message);
}

void WorkQueue::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that a waiter cannot find it false, miss the notification and then
    // sleep on.
    closed_ = true;
  }
  ready_.notify_all();
}

}  // namespace quintarello::lv2host
