#include "samples/sample_data_block.h"

#include <new>

#include "platform/page_memory.h"

namespace quintarello {

namespace {

// AddressSanitizer watches each buffer to the byte only when it is an allocation of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(_GLIBCXX_SANITIZE_VECTOR)
#define QUINTARELLO_NO_DATA_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUINTARELLO_NO_DATA_BLOCKS 1
#endif
#endif

}  // namespace

std::shared_ptr<SampleDataBlock> SampleDataBlock::make(std::size_t bytes) {
#ifdef QUINTARELLO_NO_DATA_BLOCKS
  (void)bytes;
  return nullptr;
#else
  // Below this the data fits in a few buffers of its own, and a block gains nothing.
  constexpr std::size_t kSmallestBlock = std::size_t{4} << 20;
  if (bytes < kSmallestBlock) return nullptr;
  try {
    std::shared_ptr<SampleDataBlock> block(new SampleDataBlock(bytes));
    if (block->pages_.data() == nullptr) return nullptr;
    return block;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
#endif
}

SampleBytes SampleDataBlock::take(std::size_t count) {
#ifdef QUINTARELLO_NO_DATA_BLOCKS
  (void)count;
  return {};
#else
  // Each buffer starts on a cache line, as one from the system's allocator would at least.
  constexpr std::size_t kAlignment = 64;
  const std::size_t at = (used_ + kAlignment - 1) / kAlignment * kAlignment;
  const std::size_t size = pages_.size();
  if (count == 0 || at > size || count > size - at) return {};
  used_ = at + count;
  pages_.provide(at, count);
  SampleBytes bytes(SampleBytes::allocator_type(pages_.data() + at, count, shared_from_this()));
  // The buffer's one allocation is the place just given.
  bytes.resize(count);
  return bytes;
#endif
}

}  // namespace quintarello
