#pragma once
// The queue of a plug-in's worker messages, one each way: a fixed ring of bytes taken once, so
// that the plug-in's audio thread can schedule a job, and take a response, without the host
// allocating on its behalf. A full queue refuses a message, as a busy host's does. The ring
// is taken unwritten (its pages touched only as messages reach them), and an empty queue is
// told without the lock, as most blocks of most plug-ins send nothing.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quintarello::lv2host {

class WorkQueue {
 public:
  explicit WorkQueue(std::size_t capacityBytes);

  /// Appends a copy of `size` bytes; false (nothing queued) when they do not fit.
  bool push(std::uint32_t size, const void* data);
  /// Takes the oldest message into `message` (whose capacity, once reserved to capacity(), is
  /// never exceeded: no allocation); false when the queue is empty.
  bool pop(std::vector<std::uint8_t>& message);
  /// As pop, waiting for a message; false once the queue is closed and empty.
  bool waitPop(std::vector<std::uint8_t>& message);
  /// Wakes every waitPop; later waits return once the queue is empty.
  void close();
  std::size_t capacity() const { return capacity_; }

 private:
  bool popLocked(std::vector<std::uint8_t>& message);
  void copyIn(const void* data, std::size_t size);
  void copyOut(void* data, std::size_t size);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> ring_;
  std::size_t head_ = 0;  // where the oldest message starts
  // Bytes in the ring, each message's size header included; changed under the lock only.
  std::atomic<std::size_t> used_{0};
  bool closed_ = false;
};

}  // namespace quintarello::lv2host
