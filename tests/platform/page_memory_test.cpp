// Page memory: what sample data of 64 KiB and more lives in.

#include "platform/page_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "samples/uninitialised_allocator.h"

namespace quintarello::platform {
namespace {

TEST(PageMemory, GivesWritableMemoryOfTheSizeAskedAndCountsIt) {
  const std::size_t before = pageMemoryInUse();
  for (std::size_t bytes : {std::size_t{1}, kPageMemoryThreshold, 3 * kPageMemoryThreshold + 5}) {
    auto* memory = static_cast<std::uint8_t*>(allocatePages(bytes));
    ASSERT_NE(memory, nullptr) << bytes;
    EXPECT_EQ(pageMemoryInUse(), before + bytes);
    for (std::size_t i = 0; i < bytes; ++i) memory[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(memory[bytes - 1], static_cast<std::uint8_t>(bytes - 1));
    releasePages(memory, bytes);
    EXPECT_EQ(pageMemoryInUse(), before);
  }
}

// The sample buffer's allocator takes large buffers from page memory and gives them back, and
// keeps small ones on the heap; growing and shrinking across the threshold keeps the bytes.
TEST(PageMemory, LargeSampleBuffersLiveThereAndSmallOnesDoNot) {
  const std::size_t before = pageMemoryInUse();
  {
    std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> bytes(100, 7);
    EXPECT_EQ(pageMemoryInUse(), before);
    bytes.resize(kPageMemoryThreshold * 2, 9);
    EXPECT_EQ(bytes[99], 7);
    EXPECT_EQ(bytes.back(), 9);
    // Under AddressSanitizer every buffer is a heap allocation of its own (GCC and clang say so
    // differently).
#if defined(__SANITIZE_ADDRESS__)
#define QUINTARELLO_TEST_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUINTARELLO_TEST_HEAP_ONLY 1
#endif
#endif
#ifndef QUINTARELLO_TEST_HEAP_ONLY
    EXPECT_EQ(pageMemoryInUse(), before + bytes.capacity());
#endif
    bytes.resize(10);
    bytes.shrink_to_fit();
    EXPECT_EQ(bytes[9], 7);
    EXPECT_EQ(pageMemoryInUse(), before);
  }
  EXPECT_EQ(pageMemoryInUse(), before);
}

}  // namespace
}  // namespace quintarello::platform
