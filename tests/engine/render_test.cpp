// Rendering blocks: the exact numbers of pitch, gain, interpolation and release, and every
// event acting on its frame.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/note_frequency.h"
#include "engine_fixture.h"

namespace quintarello::test {
namespace {

// Multiplies in the same order as the renderer, because another order could round differently and
// the tests compare floats exactly. The defaults match an instrument after fullGain().
double gain(int velocity, float volume = 1.0f, float expression = 1.0f) {
  return static_cast<double>(velocity) * static_cast<double>(volume) *
         static_cast<double>(expression) * kGainScale;
}

// The product stays in double and is rounded once, which is what a single voice adds to a cleared
// buffer.
float scaled(double frame, double frameGain) {
  return static_cast<float>(frame * frameGain);
}

TEST(Render, ABlockOfZeroFramesTouchesNothing) {
  auto instrument = makeInstrument();
  EventList events;
  events.noteOn(0, 60, 100);
  events.queue(instrument->engine);
  float left = 7.0f;
  float right = 8.0f;
  float* outputs[2] = {&left, &right};
  instrument->engine.processReplacing(outputs, 0);
  // A negative count must behave like 0: the buffers hold one float each, and the note queued at
  // frame 0 has to stay in the queue.
  instrument->engine.processReplacing(outputs, -5);
  EXPECT_EQ(left, 7.0f);
  EXPECT_EQ(right, 8.0f);
  EXPECT_EQ(instrument->engine.nextEvent, 0);
  EXPECT_EQ(instrument->engine.framesDone, 0);
  EXPECT_FALSE(instrument->engine.voices()[0].active);
}

TEST(Render, SilenceOverwritesTheBuffers) {
  auto instrument = makeInstrument();
  // Values other than 0 show that the block is overwritten, not added to or left alone when no
  // voice sounds.
  std::vector<float> left(32, 5.0f), right(32, -5.0f);
  float* outputs[2] = {left.data(), right.data()};
  instrument->engine.processReplacing(outputs, 32);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(left[static_cast<std::size_t>(i)], 0.0f);
    EXPECT_EQ(right[static_cast<std::size_t>(i)], 0.0f);
  }
}

TEST(Render, TheFirstFrameAtFullGainIs32767Over32768) {
  auto instrument = makeInstrument();
  fill16(instrument->slot(0), dc(4, 32767));
  instrument->fullGain();
  EventList events;
  events.noteOn(0, 69, 127);
  const Block block = instrument->render(2, &events);
  // Velocity 127 cancels out at full gain, leaving the 16-bit value over 32768, so even the
  // highest value stays just below 1.0.
  EXPECT_EQ(block.left[0], 32767.0f / 32768.0f);
  EXPECT_EQ(block.right[0], 32767.0f / 32768.0f);

  // At the start-up expression, the nearest float to 100/127, the value scales by it.
  auto startUp = makeInstrument();
  fill16(startUp->slot(0), dc(4, 32767));
  EventList again;
  again.noteOn(0, 69, 127);
  const Block scaledBlock = startUp->render(1, &again);
  EXPECT_EQ(scaledBlock.left[0], scaled(32767.0, gain(127, 1.0f, kInitialExpression)));
  // The line above uses the engine's own constant on both sides; this one ties that constant to
  // 100/127 independently.
  EXPECT_NEAR(scaledBlock.left[0], 32767.0 / 32768.0 * 100.0 / 127.0, 1e-6);
}

TEST(Render, PitchIsTheRatioOfPlayingToRootFrequency) {
  struct Case {
    const char* what;
    int note;
    double root;
    int bendRange;
    int bendValue;  // 14-bit, 8192 the centre
    double increment;
  };
  // The bend is added to the note number before that becomes a frequency. Note 81 bent fully down
  // by a range of 12 is note 69, so the step is 440 / 440 = 1.0. Upwards the wheel stops one step
  // short of the range, as 16383 is only 8191 above the centre.
  const Case cases[] = {
      {"root key", 69, 440.0, 2, 8192, 1.0},
      {"an octave up reads every other frame", 81, 440.0, 2, 8192, 2.0},
      {"an octave down", 57, 440.0, 2, 8192, 0.5},
      {"full bend down by the range is exact", 81, 440.0, 12, 0, 1.0},
      {"bend range 0 switches bending off", 69, 440.0, 0, 0, 1.0},
      {"full bend up is 8191/8192 of the range", 69, 440.0, 2, 16383,
       noteToFrequency(69.0 + 2.0 * 8191.0 / 8192.0) / 440.0},
      {"the root key 60 of a sample played at 60", 60, noteToFrequency(60.0), 2, 8192, 1.0},
  };
  for (const Case& c : cases) {
    auto instrument = makeInstrument();
    fill16(instrument->slot(0, c.root), ramp(1000, 0, 16));
    instrument->fullGain();
    instrument->engine.setBendRange(c.bendRange);
    EventList events;
    // Both events act before the first frame is rendered, so the note runs at the bent pitch from
    // its first step.
    events.bend(0, c.bendValue).noteOn(0, c.note, 127);
    const Block block = instrument->render(8, &events);
    // Each output frame reads the ramp at its position: 16 x position, interpolated.
    double position = 0.0;
    for (int k = 0; k < 8; ++k) {
      const double n = std::floor(position);
      const double a = 16.0 * n;
      const double b = 16.0 * (n + 1.0);
      EXPECT_EQ(block.left[static_cast<std::size_t>(k)],
                scaled(a + (b - a) * (position - n), gain(127)))
          << c.what << " frame " << k;
      // Added up frame by frame as the renderer does; k x increment could differ in the last bits
      // when the increment is not exact, and the position is compared exactly below.
      position += c.increment;
    }
    EXPECT_EQ(instrument->engine.voices()[0].position, position) << c.what;
  }
}

TEST(Render, InterpolatesLinearlyAndRunsTowardZeroOverTheLastInterval) {
  auto instrument = makeInstrument();
  fill16(instrument->slot(0, 880.0), {1000, 3000});
  instrument->fullGain();
  EventList events;
  events.noteOn(0, 69, 127);
  const Block block = instrument->render(6, &events);
  // Playing 440 Hz from a root of 880 Hz moves half a frame each time: positions 0, 0.5, 1, 1.5, 2
  // and 2.5. At 1.5 the second frame read is past the end and counts as 0, so the value is halfway
  // from 3000 to 0.
  const double expected[] = {1000, 2000, 3000, 1500, 0, 0};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(block.left[static_cast<std::size_t>(k)], scaled(expected[k], gain(127))) << k;
  EXPECT_TRUE(instrument->engine.voices()[0].active);  // an ended sample keeps its voice
}

TEST(Render, ChannelsAndEightBitCentring) {
  auto instrument = makeInstrument();
  instrument->fullGain();
  // Each of these slots holds a single frame, so a note played for one frame at its root pitch
  // stands past the end and adds nothing to the next round.
  fill16(instrument->slot(1), {1000, -2000}, 2);
  // Eight-bit data is unsigned around 128: 0xFF becomes 127 and 0x00 becomes -128, without being
  // scaled up to the 16-bit range. The mono slot below gives its value to both outputs.
  fill8(instrument->slot(2), {0xFF, 0x00}, 2);
  fill8(instrument->slot(3), {0x00}, 1);
  instrument->engine.setKeySlot(60, 1);
  instrument->engine.setKeySlot(61, 2);
  instrument->engine.setKeySlot(62, 3);
  for (const auto& [note, left, right] :
       {std::tuple{60, 1000.0, -2000.0}, std::tuple{61, 127.0, -128.0},
        std::tuple{62, -128.0, -128.0}}) {
    instrument->engine.noteOff(-1);
    EventList events;
    events.noteOn(0, note, 127);
    // The sample's root is 440 Hz; play it at its root so frame 0 is read with t = 0.
    instrument->slot(note - 59).rootFrequency = noteToFrequency(note);
    const Block block = instrument->render(1, &events);
    EXPECT_EQ(block.left[0], scaled(left, gain(127))) << note;
    EXPECT_EQ(block.right[0], scaled(right, gain(127))) << note;
  }
}

// The release: d = 1 - f/110000 per frame, freed on the first frame whose level is below 0.001.
TEST(Render, AReleaseEndsOnTheFrameItsLevelFallsBelowTheFloor) {
  struct Case {
    int note;
    int freedOnFrame;  // counted from 1 at the note off's frame
  };
  // Note 69 is 440 Hz, so d = 0.996 and 0.996^m first drops below 0.001 at m = 1724. Note 45 is
  // 110 Hz, so d = 0.999 and it takes 6905 frames.
  for (const Case& c : {Case{69, 1724}, Case{45, 6905}}) {
    auto instrument = makeInstrument();
    // At its root pitch the sample advances one frame per output frame. The longer case renders 16
    // + 7005 = 7021 frames, well inside the 20000, so the fall in output comes from the release
    // alone.
    fill16(instrument->slot(0, noteToFrequency(c.note)), dc(20000, 10000));
    instrument->fullGain();
    EventList on;
    on.noteOn(0, c.note, 127);
    instrument->render(16, &on);
    EventList off;
    off.noteOff(3, c.note);
    const Block block = instrument->render(c.freedOnFrame + 100, &off);
    const double decay = 1.0 - noteToFrequency(c.note) * kDecaySlope;
    double level = 1.0;
    for (int m = 1; m < c.freedOnFrame; ++m) {
      level *= decay;
      // The note off acts at frame 3 and the level decays before it is used, so release frame 1 is
      // output frame 3 and already plays at d, not at 1.
      ASSERT_EQ(block.left[static_cast<std::size_t>(2 + m)], scaled(10000.0, level * gain(127)))
          << m;
    }
    // Checks the table itself: the level is still at or above the floor one frame before the voice
    // is freed, and one more step takes it below.
    EXPECT_GE(level, kReleaseFloor);
    EXPECT_LT(level * decay, kReleaseFloor);
    // The frame that frees the voice adds nothing itself, so the release ends in a clean 0 and not
    // in one last value under the floor.
    EXPECT_EQ(block.left[static_cast<std::size_t>(2 + c.freedOnFrame)], 0.0f);
    EXPECT_FALSE(instrument->engine.voices()[0].releasing);
    EXPECT_FALSE(instrument->engine.voices()[0].active);
  }
}

TEST(Render, AllNotesOffSilencesHeldVoicesAtItsFrameWhileReleasesGoOn) {
  auto instrument = makeInstrument();
  fill16(instrument->slot(0), dc(1000, 10000));
  instrument->fullGain();
  EventList events;
  // The single note off at frame 4 releases both voices of key 69. The note on after it at the
  // same frame takes a third voice, which is still held when controller 123 arrives.
  events.noteOn(0, 69, 127)
      .noteOn(0, 69, 127)
      .noteOff(4, 69)
      .noteOn(4, 69, 64)
      .controller(8, 123, 0);
  const Block block = instrument->render(16, &events);
  const double decay = 1.0 - 440.0 * kDecaySlope;
  // Two voices make two roundings: the first is stored as a float, then the second is added in
  // double and rounded again. Rounding 2 x the value once might not give the same bits.
  EXPECT_EQ(block.left[3], static_cast<float>(scaled(10000.0, gain(127)) + 10000.0 * gain(127)));
  // From frame 8 only the two releases sound.
  double level = 1.0;
  for (int frame = 4; frame < 16; ++frame) {
    level *= decay;
    const double release = 10000.0 * (level * gain(127));
    float expected = static_cast<float>(static_cast<double>(static_cast<float>(release)) + release);
    // The held voice at velocity 64 is added last, after both releases, and drops out at frame 8
    // without a release of its own.
    if (frame < 8)
      expected = static_cast<float>(static_cast<double>(expected) + 10000.0 * gain(64));
    EXPECT_EQ(block.left[static_cast<std::size_t>(frame)], expected) << frame;
  }
}

TEST(Render, EventsAtOneFrameActInQueueOrderAndAreNeverSorted) {
  auto instrument = makeInstrument();
  fill16(instrument->slot(0), dc(1000, 10000));
  instrument->fullGain();
  EventList events;
  // Queued 10, 10, 5: frames 0..9 render first, then all three act at frame 10 in this order.
  events.noteOn(10, 69, 127).noteOff(10, 69).noteOn(5, 69, 100);
  const Block block = instrument->render(64, &events);
  for (int frame = 0; frame < 10; ++frame)
    EXPECT_EQ(block.left[static_cast<std::size_t>(frame)], 0.0f) << frame;
  const double decay = 1.0 - 440.0 * kDecaySlope;
  const float release = scaled(10000.0, decay * gain(127));
  // The third event asks for frame 5, but 10 frames are done by its turn, so it acts at once. It
  // follows the note off and so is not released by it: frame 10 holds the first voice after one
  // decay step plus the new one at full level.
  EXPECT_EQ(block.left[10], static_cast<float>(static_cast<double>(release) + 10000.0 * gain(100)));
  EXPECT_TRUE(instrument->engine.voices()[0].releasing);
  EXPECT_EQ(instrument->engine.voices()[1].velocity, 100);
  EXPECT_EQ(instrument->engine.nextEvent, 3);
  EXPECT_EQ(instrument->engine.framesDone, 64);
}

TEST(Render, AnEventPastTheBlockActsAfterItsLastFrameAndTheNextWaits) {
  auto instrument = makeInstrument();
  fill16(instrument->slot(0), ramp(1000, 0, 10));
  fill16(instrument->slot(1), dc(1000, 7));
  instrument->engine.setKeySlot(70, 1);
  instrument->slot(1).rootFrequency = noteToFrequency(70);
  instrument->fullGain();
  EventList events;
  events.noteOn(100, 69, 127).noteOn(120, 70, 127);
  // Frame 100 lies outside these 64 frames, so the first note starts only once they are rendered:
  // the block stays silent, yet the voice is active at its end, still at position 0.
  const Block first = instrument->render(64, &events);
  for (float value : first.left) EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(instrument->engine.voices()[0].active);
  EXPECT_EQ(instrument->engine.nextEvent, 1);
  EXPECT_EQ(instrument->engine.eventCount, 2);

  // Without a new list the second event acts at frame 120 - 64 = 56 of the next block.
  const Block second = instrument->renderOnly(64);
  EXPECT_EQ(second.left[0], 0.0f);
  // The ramp rises by 10 a frame and the note began at position 0 with this block, so frame k
  // reads 10 x k: 550 at frame 55, and 560 at frame 56, where the second note joins with 7.
  EXPECT_EQ(second.left[1], scaled(10.0, gain(127)));
  EXPECT_EQ(second.left[55], scaled(550.0, gain(127)));
  EXPECT_EQ(second.left[56],
            static_cast<float>(static_cast<double>(scaled(560.0, gain(127))) + 7.0 * gain(127)));
  EXPECT_EQ(instrument->engine.nextEvent, 2);
}

TEST(Render, OnlyOneEventPastTheEndActsPerBlock) {
  auto instrument = makeInstrument();
  EventList events;
  events.noteOn(500, 60, 1).noteOn(500, 61, 1).noteOn(0, 62, 1);
  instrument->render(32, &events);
  // The event at 500 is held back to the end of the 32 frames and takes up the whole block, so the
  // second one at the same frame has to wait.
  EXPECT_EQ(instrument->engine.nextEvent, 1);
  // The next block applies the second after its end again (offset 500 - 32 = 468); the third,
  // whose offset has passed, acts at frame 0 of the block after.
  instrument->renderOnly(32);
  EXPECT_EQ(instrument->engine.nextEvent, 2);
  EXPECT_FALSE(instrument->engine.voices()[2].active);
  instrument->renderOnly(32);
  EXPECT_EQ(instrument->engine.nextEvent, 3);
  EXPECT_EQ(instrument->engine.voices()[2].note, 62);
  EXPECT_TRUE(instrument->engine.voices()[2].active);
}

TEST(Render, FramesDoneCountsPastTwoToThe31) {
  auto instrument = makeInstrument();
  fill16(instrument->slot(0), dc(100, 1000));
  instrument->fullGain();
  EventList events;
  events.noteOn(std::numeric_limits<std::int32_t>::max(), 69, 127);
  events.queue(instrument->engine);
  // Five frames before the event's frame, so the offset is 5 and the note starts at output frame
  // 5.
  instrument->engine.framesDone = std::numeric_limits<std::int32_t>::max() - 5;
  const Block block = instrument->renderOnly(16);
  EXPECT_EQ(block.left[4], 0.0f);
  EXPECT_EQ(block.left[5], scaled(1000.0, gain(127)));
  // -5 + 16 = 11 past the largest 32-bit value, so a 32-bit counter would overflow within this
  // block.
  EXPECT_EQ(instrument->engine.framesDone,
            std::int64_t{std::numeric_limits<std::int32_t>::max()} + 11);
  instrument->renderOnly(16);
  EXPECT_EQ(instrument->engine.framesDone,
            std::int64_t{std::numeric_limits<std::int32_t>::max()} + 27);
}

// Read positions that a voice reaches only after hours, or through absurd pitches: no wrap to
// frame 0, no NaN.
TEST(Render, PositionsFarPastTheEndAddNothing) {
  struct Case {
    const char* what;
    double position;
    double expected;  // frame value before gain
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A position is read only if its floor is at least -1 and below 2^32 - 1. For -0.5 the floor is
  // -1, which gives silence and frame 0 at equal weight: 0 + (1000 - 0) x 0.5 = 500. For -1.5 the
  // floor is -2, which is out. Not a number fails both comparisons, so it needs no test of its
  // own.
  const Case cases[] = {
      {"just before 2^32 - 1: frame 2^32 - 2 and 2^32 - 1, both past the end", 4294967294.5, 0.0},
      {"between 2^32 - 1 and 2^32: the second read would wrap to frame 0", 4294967295.5, 0.0},
      {"2^32 would wrap to frame 0", 4294967296.0, 0.0},
      {"2^32 + 1.5 would wrap to frames 1 and 2", 4294967297.5, 0.0},
      {"2^60", 1152921504606846976.0, 0.0},
      {"infinity", inf, 0.0},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), 0.0},
      {"minus infinity", -inf, 0.0},
      {"just below 0 runs from silence into frame 0", -0.5, 500.0},
      {"below -1 reads nothing", -1.5, 0.0},
  };
  for (const Case& c : cases) {
    auto instrument = makeInstrument();
    fill16(instrument->slot(0), {1000, 2000, 3000});
    instrument->fullGain();
    // Called on the engine directly and not through the queue, so that the voice exists before the
    // block and its position can be set.
    instrument->engine.noteOn(69, 127);
    instrument->engine.voices()[0].position = c.position;
    const Block block = instrument->renderOnly(1);
    EXPECT_EQ(block.left[0], scaled(c.expected, gain(127))) << c.what;
    EXPECT_FALSE(std::isnan(block.right[0])) << c.what;
  }
}

TEST(Render, ExtremeBendRangesStaySilentOrEndTheirReleaseAtOnce) {
  // Even 100000 semitones are over 8000 octaves, while a double holds only about 1024 doublings,
  // so the frequency becomes infinite one way and 0 the other. The bends at frames 0 and 8 take
  // each range through both.
  for (int range : {std::numeric_limits<std::int32_t>::max(),
                    std::numeric_limits<std::int32_t>::min(), 100000, -100000}) {
    auto instrument = makeInstrument();
    fill16(instrument->slot(0), dc(1000, 10000));
    instrument->fullGain();
    instrument->engine.setBendRange(range);
    EventList events;
    events.noteOn(0, 69, 127).noteOn(0, 70, 127).bend(0, 16383).noteOff(4, 70).bend(8, 0);
    const Block block = instrument->render(32, &events);
    // An infinite step makes the position infinite, and infinity minus its own floor is not a
    // number; such a value must never reach the mix, where it would spoil the sums of the other
    // voices too.
    for (int frame = 0; frame < 32; ++frame) {
      EXPECT_TRUE(std::isfinite(block.left[static_cast<std::size_t>(frame)]))
          << range << " " << frame;
      EXPECT_TRUE(std::isfinite(block.right[static_cast<std::size_t>(frame)]))
          << range << " " << frame;
    }
  }
}

TEST(Render, AProgramChangeSwitchesTheSampleOfASoundingNoteAtTheNextBlock) {
  auto instrument = makeInstrument();
  fill16(instrument->slot(0), ramp(100, 0, 10));
  fill16(instrument->slot(5, 880.0), ramp(100, 0, 1));
  instrument->fullGain();
  EventList events;
  events.noteOn(0, 69, 127);
  instrument->render(4, &events);
  // A voice keeps its note and position while the sample is looked up through the key map, so a
  // new slot takes effect without a new note on. At position 4 the old ramp would read 40 and the
  // new one reads 4; the step becomes 440 / 880 = 0.5.
  instrument->engine.setKeySlot(69, 5);
  const Block block = instrument->renderOnly(2);
  // Position 4 goes on, in the new sample at its own pitch: 0.5 frames per output frame.
  EXPECT_EQ(block.left[0], scaled(4.0, gain(127)));
  EXPECT_EQ(block.left[1], scaled(4.5, gain(127)));
}

}  // namespace
}  // namespace quintarello::test
