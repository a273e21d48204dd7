// A block that holds the data of many files: each buffer carved from it lies inside it, a
// buffer that does not fit comes from elsewhere, and the block is given back only when the
// last buffer carved from it is gone, whoever let go of the block itself first.

#include "samples/sample_data_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/page_memory.h"

namespace quintarello {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool inside(const std::uint8_t* data, std::size_t size, const std::uint8_t* start,
            std::size_t length) {
  return data >= start && data + size <= start + length;
}

TEST(SampleDataBlock, BuffersLieInTheBlockWhichLivesUntilTheLastOfThemIsGone) {
  const std::size_t before = platform::pageMemoryInUse();
  std::shared_ptr<SampleDataBlock> block = SampleDataBlock::make(8 * kMiB);
  if (block == nullptr) GTEST_SKIP() << "this build gives every buffer an allocation of its own";
  EXPECT_GE(platform::pageMemoryInUse(), before + 8 * kMiB);

  SampleBytes first = block->take(3 * kMiB + 1);
  SampleBytes second = block->take(3 * kMiB);
  ASSERT_EQ(first.size(), 3 * kMiB + 1);
  ASSERT_EQ(second.size(), 3 * kMiB);
  EXPECT_EQ(first.capacity(), first.size()) << "one allocation, exactly the place given";
  // The second starts past the first, on a cache line.
  EXPECT_GE(second.data(), first.data() + first.size());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second.data()) % 64, 0u);
  EXPECT_LT(block->room(), 2 * kMiB);
  EXPECT_TRUE(block->take(2 * kMiB).empty()) << "no room left: the caller allocates";

  for (std::size_t i = 0; i < first.size(); i += 4096)
    first[i] = static_cast<std::uint8_t>(i >> 12);
  second.back() = 0x5A;

  // A copy gets memory of its own and outlives the block.
  SampleBytes copy = first;
  EXPECT_FALSE(inside(copy.data(), copy.size(), first.data(), first.size()));
  EXPECT_EQ(copy, first);

  // Held by the buffers alone.
  block.reset();
  EXPECT_GE(platform::pageMemoryInUse(), before + 8 * kMiB);
  EXPECT_EQ(second.back(), 0x5A);
  first = SampleBytes();
  EXPECT_GE(platform::pageMemoryInUse(), before + 8 * kMiB) << "the second still holds it";
  {
    const SampleBytes moved = std::move(second);
    EXPECT_EQ(moved.back(), 0x5A);
    EXPECT_GE(platform::pageMemoryInUse(), before + 8 * kMiB) << "the moved buffer holds it";
  }
  EXPECT_LT(platform::pageMemoryInUse(), before + 8 * kMiB) << "given back with the last buffer";
  EXPECT_EQ(copy[4096], 1);
}

TEST(SampleDataBlock, IsNoneForLittleData) {
  EXPECT_EQ(SampleDataBlock::make(64 * 1024), nullptr);
}

}  // namespace
}  // namespace quintarello
