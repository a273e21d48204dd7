// The renderer's LV2 host, block by block: once its buffers have grown to the song's events, a
// block builds nothing on the heap (no queue for the worker, no look-up that allocates), so
// what a render costs beyond the plug-in's own work stays flat. Our bundle played through the
// host as the renderer plays it; a program of its own, as it counts every heap allocation.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "reliability/heap_bytes.h"
#include "tools/render/lv2/lv2_host.h"

namespace quintarello::test {
namespace {

using lv2host::HostFeatures;
using lv2host::Lv2Instance;
using lv2host::Lv2Plugin;
using lv2host::MidiMessage;

TEST(Lv2HostBlocks, ABlockAllocatesNothingOnceTheHostsBuffersHaveGrown) {
  constexpr std::int32_t kFrames = 256;
  Lv2Plugin plugin(QUINTARELLO_LV2_BUNDLE);
  HostFeatures quiet;
  quiet.echoLog = false;
  Lv2Instance instance(plugin, 44100.0, kFrames, quiet);
  instance.start();
  ASSERT_EQ(instance.outputCount(), 2);
  std::vector<float> left(kFrames), right(kFrames);
  float* outputs[] = {left.data(), right.data()};
  bool sounded = false;
  // A note on and off in every block, a program change now and then: the events of a song.
  const auto play = [&](int block) {
    const auto key = static_cast<std::uint8_t>(36 + block % 48);
    const MidiMessage messages[] = {
        {0, 3, {0x90, key, 100}},
        {kFrames / 2, 3, {0x80, key, 0}},
        {kFrames - 1, 2, {0xC0, static_cast<std::uint8_t>(block % 2), 0}}};
    instance.setProgram(block % 2);
    instance.process(messages, block % 7 == 0 ? 3 : 2, outputs, kFrames);
    for (float value : left) sounded = sounded || value != 0.0f;
  };
  for (int block = 0; block < 64; ++block) play(block);
  const HeapPeak peak;
  for (int block = 64; block < 1064; ++block) play(block);
  EXPECT_EQ(peak.bytes(), 0u);
  EXPECT_TRUE(sounded) << "the notes played";
}

}  // namespace
}  // namespace quintarello::test
