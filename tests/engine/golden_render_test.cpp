// The golden render: a fixed sample set and a fixed event script whose output must stay
// bit-identical through every optimisation and on every platform.
//
// To regenerate after a deliberate change of the sound, run
//   QUINTARELLO_PRINT_GOLDEN=1 build/release/tests/engine/engine_tests --gtest_filter='Golden*'
// and paste the printed constants over the ones below.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/note_frequency.h"
#include "engine_fixture.h"

namespace quintarello::test {
namespace {

// Renders a synthetic instrument through a scripted run of events, once per kernel choice, and
// folds the bits of every output sample into one hash that is compared with a stored constant. A
// handful of single samples is compared as well, so that a mismatch also shows where it lies. One
// instrument carries its state through all the blocks of a run, so the blocks must be rendered in
// order. A second test hashes note frequencies by themselves, which separates a pitch difference
// from a rendering one.
constexpr std::uint64_t kGoldenHash = 0x3FDE5E0846C71626ull;
constexpr std::uint64_t kPitchTableHash = 0xD5370B114291ADC8ull;

// The position indexes the rendered blocks unchecked: block must stay below kBlocks and frame
// below kBlockFrames, and any channel other than 0 reads the right one.
struct Spot {
  int block;
  int channel;
  int frame;
  std::uint32_t bits;
};
const Spot kSpots[] = {
    {0, 0, 0, 0xBE64D6CB},    // -0.22347562
    {0, 1, 255, 0x3EAFDE5B},  // 0.343493313
    {1, 0, 130, 0x3D54E7FD},  // 0.0519790538
    {3, 0, 100, 0x3E7E60F3},  // 0.248416707
    {4, 1, 200, 0xBEF56D3D},  // -0.479349047
    {5, 0, 51, 0xBE657D71},   // -0.224111333
    {7, 1, 17, 0x3CFB44C6},   // 0.0306724422
    {9, 0, 10, 0xBEB50BEB},   // -0.353606552
};

constexpr int kBlockFrames = 256;
constexpr int kBlocks = 10;

// Only the variable's presence counts, so setting it to 0 or to nothing also turns printing on.
bool printing() {
  return std::getenv("QUINTARELLO_PRINT_GOLDEN") != nullptr;
}

// Comparing bits tells 0.0 from -0.0, which == on floats would not.
std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Takes the low bytes of value, least significant first, by shifting, so the result does not
// depend on the machine's byte order. The returned hash goes into the next call; a chain starts
// from kFnvOffset.
std::uint64_t fnv1a(std::uint64_t hash, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    hash ^= (value >> (8 * i)) & 0xFF;
    hash *= 0x100000001B3ull;
  }
  return hash;
}
constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ull;

// Waveforms from integer arithmetic only, so the fixture itself is the same everywhere.
std::uint32_t lcg(std::uint32_t& state) {
  // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat quickly (the
  // lowest just alternates), so callers shift the high ones down.
  state = state * 1664525u + 1013904223u;
  return state;
}

void buildSampleSet(Instrument& instrument) {
  std::vector<std::int16_t> triangle;
  for (int i = 0; i < 2000; ++i) {
    const int phase = i % 100;
    // Period 100: phase 0 gives -20000, phase 50 the peak 20000, phase 99 -19200.
    triangle.push_back(static_cast<std::int16_t>((phase < 50 ? phase : 100 - phase) * 800 - 20000));
  }
  fill16(instrument.slot(1, 440.0), triangle);

  std::vector<std::int16_t> stereo;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 1500; ++i) {
    // A rising saw from -15000 that wraps once, at i = 811: 30007 % 30000 - 15000 = -14993.
    stereo.push_back(static_cast<std::int16_t>((i * 37) % 30000 - 15000));
    // The top 15 bits, 0 to 32767, shifted down to -16384 to 16383.
    stereo.push_back(static_cast<std::int16_t>(static_cast<std::int32_t>(lcg(seed) >> 17) - 16384));
  }
  fill16(instrument.slot(2, 261.6255653005986), stereo, 2);

  std::vector<std::uint8_t> square;
  // Twenty values of 0x20, then twenty of 0xE0: 96 below and above 0x80.
  for (int i = 0; i < 2500; ++i) square.push_back((i / 20) % 2 == 1 ? 0xE0 : 0x20);
  fill8(instrument.slot(3, 329.6275569128699), square);

  std::vector<std::uint8_t> noise;
  // The seed runs on from the stereo loop, so changing the number of draws there changes this
  // noise too.
  for (int i = 0; i < 2400; ++i) noise.push_back(static_cast<std::uint8_t>(lcg(seed) >> 24));
  fill8(instrument.slot(4, 880.0), noise, 2);

  fill16(instrument.slot(5, 110.0), ramp(50, -12000, 480));

  SoundEngine& engine = instrument.engine;
  for (int note = 0; note < 128; ++note) {
    // Keys 0-47 play slot 5, 48-59 slot 1, 60-71 slot 2, 72-83 slot 3 and the rest slot 4. The
    // script plays keys in all five ranges.
    engine.setKeySlot(note, note < 48 ? 5 : note < 60 ? 1 : note < 72 ? 2 : note < 84 ? 3 : 4);
  }
}

std::vector<EventList> eventScript() {
  std::vector<EventList> blocks(kBlocks);
  // Controllers 101 and 100 select the MIDI bend range before 6 and 38 set it to 7 semitones. Bend
  // 12000 is 3808 above the centre 8192, so it raises the pitch by 7 x 3808 / 8192, about 3.25
  // semitones.
  blocks[0]
      .controller(0, 7, 100)
      .noteOn(0, 60, 100)
      .noteOn(17, 64, 90)
      .noteOn(33, 67, 80)
      .controller(40, 11, 120)
      .controller(50, 101, 0)
      .controller(51, 100, 0)
      .controller(52, 6, 7)
      .controller(53, 38, 0)
      .bend(100, 12000)
      .noteOn(128, 72, 127)
      .noteOn(200, 88, 60)
      .noteOn(210, 40, 110);
  blocks[1]
      .noteOff(10, 64)
      .bend(60, 4000)
      .noteOn(70, 50, 70)
      .noteOn(90, 76, 100)
      .noteOff(120, 40)
      .controller(200, 7, 64);
  blocks[3].noteOff(0, 60).noteOn(5, 79, 127).bend(128, 8192).noteOff(129, 88);
  blocks[4]
      .noteOn(3, 55, 100)
      .noteOn(3, 57, 100)
      .noteOn(3, 59, 100)
      .noteOn(4, 62, 90)
      .noteOn(5, 65, 80);
  blocks[4].controller(100, 11, 127).noteOff(101, 72);
  blocks[5].controller(50, 123, 0).noteOn(51, 69, 127).noteOff(180, 69);
  // 255 is a block's last frame and 300 lies past its end, so the hash also covers how such an
  // offset is handled.
  blocks[8].noteOn(255, 60, 100).noteOn(300, 61, 100);
  return blocks;
}

// With the widest kernels this processor runs, the four-lane ones, then the baseline ones every
// x86-64 runs.
class GoldenKernels : public ::testing::TestWithParam<render::KernelChoice> {};

TEST_P(GoldenKernels, RenderIsBitIdentical) {
  auto instrument = makeInstrument(GetParam());
  buildSampleSet(*instrument);
  std::vector<EventList> script = eventScript();
  std::uint64_t hash = kFnvOffset;
  std::vector<Block> blocks;
  for (int b = 0; b < kBlocks; ++b) {
    blocks.push_back(b == 9
                         ? instrument->renderOnly(kBlockFrames)
                         : instrument->render(kBlockFrames, &script[static_cast<std::size_t>(b)]));
    // The hash takes a block's whole left channel, then its right; another order would give
    // another constant.
    for (const std::vector<float>* channel : {&blocks.back().left, &blocks.back().right}) {
      for (float value : *channel) hash = fnv1a(hash, bitsOf(value), 4);
    }
  }
  // Printing does not skip the checks below, so after a change of sound this run still fails
  // against the old constants.
  if (printing() && GetParam() == render::KernelChoice::kWidest) {
    std::printf("constexpr std::uint64_t kGoldenHash = 0x%016" PRIX64
                "ull;\nconst Spot kSpots[] = {\n",
                hash);
    for (const Spot& spot : kSpots) {
      const Block& block = blocks[static_cast<std::size_t>(spot.block)];
      const float value =
          (spot.channel == 0 ? block.left : block.right)[static_cast<std::size_t>(spot.frame)];
      std::printf("    {%d, %d, %d, 0x%08" PRIX32 "},  // %.9g\n", spot.block, spot.channel,
                  spot.frame, bitsOf(value), value);
    }
    std::printf("};\n");
  }
  for (const Spot& spot : kSpots) {
    const Block& block = blocks[static_cast<std::size_t>(spot.block)];
    const float value =
        (spot.channel == 0 ? block.left : block.right)[static_cast<std::size_t>(spot.frame)];
    EXPECT_EQ(bitsOf(value), spot.bits) << "block " << spot.block << " channel " << spot.channel
                                        << " frame " << spot.frame << " value " << value;
  }
  EXPECT_EQ(hash, kGoldenHash);
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenKernels,
                         ::testing::Values(render::KernelChoice::kWidest,
                                           render::KernelChoice::kFourLanes,
                                           render::KernelChoice::kBaseline),
                         [](const ::testing::TestParamInfo<render::KernelChoice>& info) {
                           // These names end the test names, so each must be unique.
                           switch (info.param) {
                             case render::KernelChoice::kWidest:
                               return "Widest";
                             case render::KernelChoice::kFourLanes:
                               return "FourLane";
                             default:
                               return "TwoLane";
                           }
                         });

// The pitches the render rests on: when the golden hash differs on a new platform or compiler,
// this table says whether the power of two behind the note frequencies is the cause.
TEST(Golden, PitchTableIsBitIdentical) {
  std::uint64_t hash = kFnvOffset;
  // No bend, then the script's bends 12000 and 4000 at range 7, as offsets from 8192.
  for (double bend : {0.0, 7.0 * 3808.0 / 8192.0, 7.0 * -4192.0 / 8192.0}) {
    for (int note = 0; note < 128; ++note) {
      const double frequency = noteToFrequency(static_cast<double>(note) + bend);
      std::uint64_t bits;
      std::memcpy(&bits, &frequency, sizeof bits);
      hash = fnv1a(hash, bits, 8);
    }
  }
  if (printing())
    std::printf("constexpr std::uint64_t kPitchTableHash = 0x%016" PRIX64 "ull;\n", hash);
  EXPECT_EQ(hash, kPitchTableHash);
}

}  // namespace
}  // namespace quintarello::test
