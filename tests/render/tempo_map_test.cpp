#include "tools/render/midi/tempo_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace quintarello::midi {
namespace {

MidiFile ticksPerQuarter(std::uint16_t ticks, std::vector<TempoChange> tempo = {}) {
  MidiFile file;
  file.division.ticksPerQuarter = ticks;
  file.tempoChanges = std::move(tempo);
  return file;
}

MidiFile smpte(std::uint8_t framesPerSecond, std::uint8_t ticksPerFrame) {
  MidiFile file;
  file.division.smpte = true;
  file.division.framesPerSecond = framesPerSecond;
  file.division.ticksPerFrame = ticksPerFrame;
  file.tempoChanges = {{0, 100}};  // ignored under SMPTE time
  return file;
}

TEST(TempoMap, DefaultTempoIsHalfASecondAQuarter) {
  TempoMap map(ticksPerQuarter(480));
  EXPECT_EQ(map.frameAt(0, 44100), 0);
  EXPECT_EQ(map.frameAt(480, 44100), 22050);
  EXPECT_EQ(map.frameAt(1, 44100), 45);  // 45.9375 frames, floored
}

TEST(TempoMap, TempoChangesTakeEffectAtTheirTickAndTheLastOfATickWins) {
  // 120 bpm for one quarter, then 60 bpm (a later change at the same tick overrides 30 bpm).
  TempoMap map(ticksPerQuarter(96, {{96, 2000000}, {96, 1000000}, {288, 250000}}));
  EXPECT_EQ(map.frameAt(96, 48000), 24000);
  EXPECT_EQ(map.frameAt(192, 48000), 72000);
  EXPECT_EQ(map.frameAt(288, 48000), 120000);
  EXPECT_EQ(map.frameAt(384, 48000), 132000);
}

TEST(TempoMap, FramesCarryNoAccumulatedRounding) {
  // Each tick lasts 1/7 s: 48000/7 frames is not whole, yet tick 7n is exactly n seconds.
  TempoMap map(ticksPerQuarter(7, {{0, 1000000}}));
  EXPECT_EQ(map.frameAt(7 * 80000, 48000), 48000ll * 80000);
  EXPECT_EQ(map.frameAt(7 * 80000 + 1, 48000), 48000ll * 80000 + 6857);
  // 300 alternating tempo changes: the frame of the end is the exact sum.
  std::vector<TempoChange> changes;
  for (std::uint64_t i = 0; i < 300; ++i) changes.push_back({i * 10, i % 2 ? 333333u : 500001u});
  TempoMap alternating(ticksPerQuarter(3, changes));
  std::uint64_t micros = 150 * 10 * 333333ull + 150 * 10 * 500001ull;  // over 3 ticks a quarter
  std::uint64_t numerator = 0;
  ASSERT_TRUE(alternating.timeAt(3000, numerator));
  EXPECT_EQ(numerator, micros);
  EXPECT_EQ(alternating.denominator(), 3000000u);
  EXPECT_EQ(alternating.frameAt(3000, 44100), static_cast<std::int64_t>(micros * 44100 / 3000000));
}

TEST(TempoMap, SmpteTimeRunsAtTheFrameRateAndIgnoresTempo) {
  EXPECT_EQ(TempoMap(smpte(25, 40)).frameAt(1000, 44100), 44100);
  EXPECT_EQ(TempoMap(smpte(24, 2)).frameAt(3, 48000), 3000);
  // Drop-frame: 30000/1001 frames a second, so 30 frames take 1.001 s.
  EXPECT_EQ(TempoMap(smpte(29, 1)).frameAt(30, 48000), 48048);
}

TEST(TempoMap, TimesBeyondADayAreRefusedAndFramesStopThere) {
  TempoMap map(ticksPerQuarter(1, {{0, 0xFFFFFF}}));
  std::uint64_t numerator = 7;
  EXPECT_FALSE(map.timeAt(std::uint64_t{1} << 40, numerator));
  EXPECT_EQ(numerator, 7u);
  EXPECT_EQ(map.frameAt(std::uint64_t{1} << 40, 1000), 1000ll * kMaxSongSeconds);
}

}  // namespace
}  // namespace quintarello::midi
