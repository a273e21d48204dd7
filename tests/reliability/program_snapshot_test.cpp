// A program selected on another thread while blocks render reaches the audio in one step:
// no segment plays the key map of one program with the volume of another, or a key map half
// of one program and half of the other.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "instrument/instrument.h"

namespace quintarello {
namespace {

// `frames` frames of one 16-bit value.
void fillLevel(Sample& sample, int frames, std::int16_t level) {
  SampleBytes bytes;
  for (int i = 0; i < frames; ++i) {
    const auto bits = static_cast<std::uint16_t>(level);
    bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  sample.dataBytes = static_cast<std::uint32_t>(bytes.size());
  sample.setData(std::move(bytes));
}

// Program 0 plays slot 5 (level 1000) at volume 1, program 1 slot 9 (level 2000) at volume
// 0.5: both give every voice the same output to the bit, and any mixture of the two another.
TEST(ProgramSnapshot, AProgramSelectedWhileBlocksRenderIsNeverPlayedHalfWay) {
  auto instrument = std::make_unique<Instrument>();
  constexpr int kFramesHeld = 1 << 21;
  fillLevel(instrument->library.samples[5], kFramesHeld, 1000);
  fillLevel(instrument->library.samples[9], kFramesHeld, 2000);
  instrument->library.sampleCount = 10;
  Program& first = instrument->bank.programs[0];
  first.zones = {{0, 127, 5}};
  first.volume = 1.0f;
  Program& second = instrument->bank.programs[1];
  second.zones = {{0, 127, 9}};
  second.volume = 0.5f;
  instrument->selectProgram(0);

  SoundEngine& engine = instrument->engine;
  std::vector<MidiEvent> notes;
  for (int v = 0; v < kVoiceCount; ++v)
    notes.push_back({0, {0x90, static_cast<std::uint8_t>(40 + v), 100}});
  engine.queueEvents(notes.data(), static_cast<std::int32_t>(notes.size()));
  constexpr int kFrames = 16;
  std::vector<float> left(kFrames), right(kFrames);
  float* outputs[2] = {left.data(), right.data()};
  engine.processReplacing(outputs, kFrames);
  const float expected = left[1];
  ASSERT_NE(expected, 0.0f);

  std::atomic<bool> done{false};
  std::atomic<long> selections{0};
  std::thread host([&] {
    for (long i = 0; !done.load(std::memory_order_relaxed); ++i) {
      instrument->selectProgram(static_cast<std::int32_t>(i % 2));
      selections.fetch_add(1, std::memory_order_relaxed);
    }
  });
  long wrong = 0;
  // As many blocks as it takes for the host thread to have changed programs many times.
  for (int block = 0; block < 40000 || selections.load() < 20000; ++block) {
    engine.clearEvents();
    engine.processReplacing(outputs, kFrames);
    for (int k = 0; k < kFrames; ++k) wrong += (left[k] != expected) + (right[k] != expected);
    if (block >= 80000) break;  // the samples hold enough frames for this many
  }
  done.store(true);
  host.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(selections.load(), 100);
}

}  // namespace
}  // namespace quintarello
