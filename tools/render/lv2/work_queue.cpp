#include "tools/render/lv2/work_queue.h"

#include <algorithm>
#include <cstring>

namespace quintarello::lv2host {

WorkQueue::WorkQueue(std::size_t capacityBytes) : ring_(capacityBytes) {}

void WorkQueue::copyIn(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t at = (head_ + used_) % ring_.size();
  const std::size_t first = std::min(size, ring_.size() - at);
  std::memcpy(ring_.data() + at, bytes, first);
  std::memcpy(ring_.data(), bytes + first, size - first);
  used_ += size;
}

void WorkQueue::copyOut(void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  const std::size_t first = std::min(size, ring_.size() - head_);
  std::memcpy(bytes, ring_.data() + head_, first);
  std::memcpy(bytes + first, ring_.data(), size - first);
  head_ = (head_ + size) % ring_.size();
  used_ -= size;
}

bool WorkQueue::push(std::uint32_t size, const void* data) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ring_.size() - used_ < sizeof size + size) return false;
    copyIn(&size, sizeof size);
    if (size > 0) copyIn(data, size);
  }
  ready_.notify_one();
  return true;
}

bool WorkQueue::popLocked(std::vector<std::uint8_t>& message) {
  if (used_ == 0) return false;
  std::uint32_t size = 0;
  copyOut(&size, sizeof size);
  message.resize(size);
  if (size > 0) copyOut(message.data(), size);
  return true;
}

bool WorkQueue::pop(std::vector<std::uint8_t>& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  return popLocked(message);
}

bool WorkQueue::waitPop(std::vector<std::uint8_t>& message) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [this] { return used_ > 0 || closed_; });
  return popLocked(message);
}

void WorkQueue::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

}  // namespace quintarello::lv2host
