// How much of a part may be rendered ahead of the mix: seconds of audio, within a memory bound
// at high rates and large blocks, and never more than the render itself.
#include "tools/render/part_worker.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quintarello::render::test {
namespace {

TEST(PartRing, HoldsSecondsOfAudioWithinItsMemoryBound) {
  struct Case {
    std::uint32_t rate;
    std::int32_t block;
    std::int64_t blocks;
    std::size_t chunks;
  };
  constexpr std::int64_t kLong = 1'000'000;
  const Case cases[] = {
      {44100, 512, kLong, 17},      // 17 chunks of 8192 frames: 3.16 s
      {48000, 64, kLong, 18},       // 3.07 s
      {8000, 512, kLong, 3},        // 3.07 s
      {192000, 512, kLong, 64},     // 4 MiB: 2.73 s
      {768000, 65536, kLong, 8},    // 4 MiB of 64-Ki-frame blocks
      {44100, 65536, kLong, 3},     // 4.46 s: whole blocks
      {8000, 65536, kLong, 2},      // one being mixed, one being rendered
      {44100, 512, 10, 1},          // the whole render in one chunk
      {44100, 512, 16 * 3 + 1, 4},  // and in four, the last a block long
      {44100, 3000, kLong, 23},     // chunks of two blocks, 6000 frames: 3.13 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block << ", " << c.blocks);
    EXPECT_EQ(partRingChunks(c.rate, c.block, c.blocks), c.chunks);
  }
}

}  // namespace
}  // namespace quintarello::render::test
