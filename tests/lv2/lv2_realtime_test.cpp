// The LV2 plug-in's audio thread allocates and frees nothing: run() with MIDI lists of every
// length up to kLargestList, its worker's responses and the end of each run, while patch:Set
// messages swap sample sets through the worker (on its own thread, as live hosts run it) and
// another thread restores saved states. The count watches only the audio thread: the worker
// and the restoring thread read sets, which allocates.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/allocation_counter.h"
#include "lv2/bundle_fixture.h"
#include "lv2/uris.h"
#include "support/temp_dir.h"
#include "tools/render/lv2/lv2_host.h"

namespace quintarello::test {
namespace {

namespace fs = std::filesystem;
using lv2host::HostFeatures;
using lv2host::Lv2Instance;
using lv2host::Lv2Plugin;
using lv2host::MidiMessage;

// The longest MIDI list a block carries here: every length from 0 to it is played. Raise it
// up to the engine's event reserve once every build has one that large.
constexpr int kLargestList = 1024;
constexpr std::int32_t kBlock = 256;

// `length` messages spread over the block in frame order: notes on and off across the
// keyboard, controllers, pitch bends and program changes, as a busy sequence has them.
std::vector<MidiMessage> busyList(int length) {
  std::vector<MidiMessage> messages;
  messages.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    const auto frame = static_cast<std::int32_t>(static_cast<long>(i) * kBlock / (length + 1));
    const auto key = static_cast<std::uint8_t>(24 + (i * 7) % 80);
    switch (i % 6) {
      case 0:
      case 1:
        messages.push_back({frame, 3, {0x90, key, static_cast<std::uint8_t>(1 + i % 127)}});
        break;
      case 2:
        messages.push_back({frame, 3, {0x80, static_cast<std::uint8_t>(key - 7), 0}});
        break;
      case 3:
        messages.push_back({frame, 3, {0xB0, static_cast<std::uint8_t>(i % 2 ? 7 : 11), 100}});
        break;
      case 4:
        messages.push_back({frame, 3, {0xE0, static_cast<std::uint8_t>(i % 128), 70}});
        break;
      default:
        messages.push_back({frame, 2, {0xC0, static_cast<std::uint8_t>(i % 2), 0}});
        break;
    }
  }
  return messages;
}

TEST(Lv2RealTime, TheAudioThreadAllocatesAndFreesNothingWhileSetsSwapAndStatesRestore) {
  TempDir temp;
  Lv2Plugin plugin(QUINTARELLO_LV2_BUNDLE);
  const fs::path other = makeOtherSet(temp.path() / "other");
  std::string states[2];
  for (int i = 0; i < 2; ++i) {
    Lv2Instance saver(plugin, 44100, kBlock, quietHost());
    if (i == 1) saver.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, other.string());
    float left[kBlock], right[kBlock];
    float* outputs[2] = {left, right};
    saver.process(nullptr, 0, outputs, kBlock);
    const std::string name = "state" + std::to_string(i);
    fs::create_directories(temp.path() / name);
    states[i] = saver.saveState(temp.file(name));
  }

  AllocationCount allocations{AllocationCount::Paused{}};
  HostFeatures features = quietHost();
  features.workerThread = true;
  features.audioThreadCalls = [&allocations](bool entering) {
    if (entering) {
      allocations.resume();
    } else {
      allocations.pause();
    }
  };
  Lv2Instance instance(plugin, 44100, kBlock, features);
  instance.start();

  std::atomic<bool> done{false};
  std::atomic<int> restores{0};
  std::thread restorer([&] {
    while (!done.load()) {
      instance.restoreState(states[restores.fetch_add(1) % 2], false);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const std::string sets[2] = {other.string(),
                               (fs::path(QUINTARELLO_LV2_BUNDLE) / "SampleData").string()};
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  for (int length = 0; length <= kLargestList; ++length) {
    const std::vector<MidiMessage> messages = busyList(length);
    if (length % 16 == 0) {
      instance.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, sets[(length / 16) % 2]);
    }
    instance.process(messages.data(), messages.size(), outputs, kBlock);
  }
  done = true;
  restorer.join();
  // The last sets read are swapped in too, and the ones they replace freed.
  for (int block = 0; block < 2; ++block) {
    instance.settleWorker();
    instance.process(nullptr, 0, outputs, kBlock);
  }

  EXPECT_EQ(allocations.count(), 0);
  EXPECT_EQ(allocations.frees(), 0);
  EXPECT_GT(restores.load(), 2);
  EXPECT_TRUE(instance.logMessages().empty())
      << (instance.logMessages().empty() ? "" : instance.logMessages().front());
}

}  // namespace
}  // namespace quintarello::test
