// Instruments of one loaded module used from several threads at once, as hosts do: two
// instruments render on two audio threads while each sends half of a registered-parameter
// change (so the module-wide tracking state is updated from both threads), and a third
// thread selects programs and sets and reads parameters on one of them while it renders.
// Built with ThreadSanitizer (the `tsan` preset, module included) this must run clean.
//
// What the test does not do, because the VST 2.4 calling discipline makes it the host's
// fault: two calls of processEvents / processReplacing for one instrument at once, or one of
// them at the same time as its effClose. Program names are not renamed here while the other
// thread reads them either: a host does both from its user-interface thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "plugin/module_host.h"
#include "plugin/sample_data.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

constexpr int kBlocks = 400;
constexpr int kFrames = 64;
/// The two bend ranges the second instrument's data entries carry.
constexpr int kDataEntryA = 5;
constexpr int kDataEntryB = 9;

// Safe to call from any thread: it keeps no record.
std::intptr_t quietHost(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                        float) {
  return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

int bendRangeOf(vst::AEffect* effect) {
  return static_cast<int>(std::lround(effect->getParameter(effect, 1) * 12.0f));
}

TEST(ThreadSafety, TwoInstrumentsRenderWhileRegisteredParametersInterleaveAndAThirdThreadPlays) {
  test::TempDir dir;
  test::writeSampleData(dir.path());
  test::LoadedModule module(dir.path());
  vst::AEffect* first = module.create(&quietHost);
  ASSERT_NE(first, nullptr);

  std::latch start(3);
  std::atomic<bool> firstRendering{true};
  std::set<int> secondBendRanges;
  std::vector<float> firstPeaks;

  // Audio thread 1: notes, and the parameter-number half of each change (101 = 0, 100 = 0).
  std::thread audio1([&] {
    start.arrive_and_wait();
    for (int block = 0; block < kBlocks; ++block) {
      const int note = 40 + block % 40;
      const test::Block out = test::renderBlock(
          first,
          {test::midiEvent(0, 0x90, note, 100), test::midiEvent(kFrames / 4, 0xB0, 101, 0),
           test::midiEvent(kFrames / 2, 0xB0, 100, 0), test::midiEvent(kFrames - 1, 0x80, note, 0)},
          kFrames);
      firstPeaks.push_back(test::peak(out));
    }
    firstRendering = false;
  });

  // Audio thread 2: a second instrument made while the first renders (hosts add instruments
  // during playback), then the data-entry half of each change (6 = value, 38 = any), then closed.
  std::thread audio2([&] {
    start.arrive_and_wait();
    vst::AEffect* second = module.create(&quietHost);
    ASSERT_NE(second, nullptr);
    for (int block = 0; block < kBlocks; ++block) {
      const int value = block % 2 == 0 ? kDataEntryA : kDataEntryB;
      test::renderBlock(
          second,
          {test::midiEvent(0, 0x91, 60, 90), test::midiEvent(kFrames / 3, 0xB1, 6, value),
           test::midiEvent(kFrames / 2, 0xB1, 38, 127), test::midiEvent(kFrames - 2, 0x81, 60, 0)},
          kFrames);
      secondBendRanges.insert(bendRangeOf(second));
    }
    EXPECT_EQ(test::dispatch(second, vst::effClose), 1);
  });

  // The host's user-interface thread, on the first instrument while it renders: program
  // selection, parameter automation and what a generic editor reads back.
  std::thread control([&] {
    start.arrive_and_wait();
    char text[vst::kVstMaxProgNameLen + 1];
    for (int i = 0; firstRendering || i < 100; ++i) {
      test::dispatch(first, vst::effSetProgram, 0, i % 3);
      first->setParameter(first, 0, 0.25f + 0.5f * static_cast<float>(i % 2));
      first->setParameter(first, 1, static_cast<float>(i % 13) / 12.0f);
      EXPECT_GE(first->getParameter(first, 0), 0.0f);
      test::dispatch(first, vst::effGetParamDisplay, 0, 0, text);
      test::dispatch(first, vst::effGetParamDisplay, 1, 0, text);
      test::dispatch(first, vst::effGetProgramName, 0, 0, text);
      EXPECT_GE(test::dispatch(first, vst::effGetProgram), 0);
    }
  });

  audio1.join();
  audio2.join();
  control.join();

  // The second instrument's bend range only ever came from its start-up program (2) or from
  // a change completed through it, which carries one of its own data entries: never a torn
  // mix of the two threads' halves.
  for (int range : secondBendRanges) {
    EXPECT_TRUE(range == 2 || range == kDataEntryA || range == kDataEntryB) << range;
  }
  for (float peak : firstPeaks) EXPECT_TRUE(std::isfinite(peak));
  EXPECT_EQ(firstPeaks.size(), static_cast<std::size_t>(kBlocks));
  EXPECT_EQ(test::dispatch(first, vst::effClose), 1);
}

}  // namespace
}  // namespace quintarello
