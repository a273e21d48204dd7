#pragma once
// One allocation for the data of many WAV files read together (a sample set's first load),
// carved into one buffer per file: one mapping for the memory of the whole set, in huge pages
// where the system gives them quickly, rather than one mapping per file. The
// block is freed when the last buffer carved from it is.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/page_memory.h"
#include "samples/sample.h"

namespace quintarello {

class SampleDataBlock : public std::enable_shared_from_this<SampleDataBlock> {
 public:
  /// Room for `bytes` of data; null when the memory cannot be had, when `bytes` is too little
  /// to gain from a block, or in a build whose buffers must each be an allocation of their own
  /// (AddressSanitizer's).
  static std::shared_ptr<SampleDataBlock> make(std::size_t bytes);

  SampleDataBlock(const SampleDataBlock&) = delete;
  SampleDataBlock& operator=(const SampleDataBlock&) = delete;

  /// `count` (> 0) bytes, not zero-filled, from the block's free part; an empty buffer when
  /// that is too small (the caller then allocates as usual).
  SampleBytes take(std::size_t count);

  /// Bytes not yet taken.
  std::size_t room() const { return pages_.size() - used_; }

 private:
  explicit SampleDataBlock(std::size_t size) : pages_(size) {}

  platform::BlockPages pages_;
  std::size_t used_ = 0;
};

}  // namespace quintarello
