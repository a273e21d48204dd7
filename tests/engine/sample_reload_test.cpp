// A sounding sample given other data between blocks: the next block plays the new data, frame
// for frame as the plain reference loop reads it. A reload of the same size from another file
// may land at the very address the old data had; nothing the renderer keeps across blocks may
// take that for the old sample.

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "reference_renderer.h"
#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

TEST(SampleReload, TheBlockAfterAReloadOfTheSameSizePlaysTheNewData) {
  TempDir dir;
  const std::string before = dir.file("before.wav");
  const std::string after = dir.file("after.wav");
  writeFile(before, pcm16Wave(ramp(4000, -8000, 4)));
  writeFile(after, pcm16Wave(ramp(4000, 8000, -3)));

  auto fast = makeInstrument();
  auto reference = makeInstrument();
  for (Instrument* instrument : {fast.get(), reference.get()}) {
    instrument->fullGain();
    ASSERT_TRUE(instrument->slot(0, 261.6).loadWave(before.c_str()));
  }
  EventList notes;
  notes.noteOn(0, 60, 100).noteOn(0, 64, 90).noteOn(3, 67, 80);
  constexpr int kFrames = 16;
  for (int block = 0; block < 40; ++block) {
    if (block == 20) {
      for (Instrument* instrument : {fast.get(), reference.get()}) {
        ASSERT_TRUE(instrument->slot(0, 261.6).loadWave(after.c_str()));
      }
    }
    EventList none;
    EventList& events = block == 0 ? notes : none;
    const Block played = fast->render(kFrames, &events);
    events.queue(reference->engine);
    Block expected{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    float* outputs[2] = {expected.left.data(), expected.right.data()};
    referenceProcessReplacing(reference->engine, outputs, kFrames);
    ASSERT_EQ(played.left, expected.left) << "block " << block;
    ASSERT_EQ(played.right, expected.right) << "block " << block;
  }
}

}  // namespace
}  // namespace quintarello::test
