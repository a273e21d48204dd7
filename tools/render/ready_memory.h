#pragma once
// Memory whose pages are all there before the first write. A buffer that is only ever
// written piece by piece (a part's ring, the held tail) otherwise takes one page fault per
// page as it is first reached, on whatever thread reaches it; on a virtual machine each costs
// microseconds. The system layer provides it (platform/page_memory.h).

#include <cstddef>
#include <memory>

namespace quintarello::render {

class ReadyMemory {
 public:
  ReadyMemory() = default;
  /// `bytes` of writable memory aligned for any type, its pages provided in one step where
  /// the system can. Throws std::bad_alloc when there is none.
  explicit ReadyMemory(std::size_t bytes);
  ~ReadyMemory();
  ReadyMemory(ReadyMemory&& other) noexcept;
  ReadyMemory& operator=(ReadyMemory&& other) noexcept;

  void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release() noexcept;

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quintarello::render
