#pragma once
// Memory for large buffers that are written whole as soon as they are made (sample data read
// from a file). Where the system can, every page is provided up front in one step, rather
// than one page fault at a time as the buffer is first written: on a virtual machine a fault
// costs microseconds, and a sample set holds thousands of pages.

#include <cstddef>
#include <cstdint>

namespace quintarello::platform {

/// Buffers of at least this many bytes come from allocatePages.
inline constexpr std::size_t kPageMemoryThreshold = 64 * 1024;

/// `bytes` (> 0) of writable memory aligned for any type, or null when there is none.
void* allocatePages(std::size_t bytes) noexcept;
/// Gives back memory from allocatePages(bytes), with the same `bytes`.
void releasePages(void* memory, std::size_t bytes) noexcept;
/// Bytes handed out by allocatePages and BlockPages and not yet given back, in the whole
/// process.
std::size_t pageMemoryInUse() noexcept;

/// Memory for one large block filled piece by piece, each piece written as soon as it is
/// provided (the data of a whole sample set, file after file): one mapping for all of it and,
/// on Linux, transparent huge pages while they come quickly. Each piece's pages are provided
/// just before it is written, so that what was zeroed is still in the cache when the data is
/// copied in.
class BlockPages {
 public:
  /// `bytes` (> 0) of writable memory; data() null when there is none.
  explicit BlockPages(std::size_t bytes) noexcept;
  /// Gives the memory back.
  ~BlockPages();
  BlockPages(const BlockPages&) = delete;
  BlockPages& operator=(const BlockPages&) = delete;

  std::uint8_t* data() const { return memory_; }
  std::size_t size() const { return bytes_; }
  /// Provides the pages of [offset, offset + length) of the block before they are written.
  void provide(std::size_t offset, std::size_t length) noexcept;

 private:
  std::uint8_t* memory_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t mapped_ = 0;  ///< what the system was asked for
  bool hugePages_ = false;  ///< huge pages asked for, and still coming quickly
  double hugePageSeconds_ = 0.0;
  std::size_t hugePageBytes_ = 0;
};

}  // namespace quintarello::platform
