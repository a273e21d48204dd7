// A host may restore the plug-in's state on its own thread while the audio thread runs it: the
// set restore reads is handed over through an atomic slot and swapped in between two blocks,
// and the old one is freed by the worker, which runs on a thread of its own as in live hosts.
// Run under ThreadSanitizer (label tsan).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "lv2/bundle_fixture.h"
#include "lv2/sampler_plugin.h"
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

constexpr std::int32_t kBlock = 64;

// A note every fourth block, released two blocks later.
std::vector<float> play(Lv2Instance& instance, int blocks) {
  std::vector<float> out(static_cast<std::size_t>(blocks) * kBlock * 2);
  for (int b = 0; b < blocks; ++b) {
    std::vector<MidiMessage> messages;
    const auto key = static_cast<std::uint8_t>(48 + b % 24);
    if (b % 4 == 0) messages.push_back({5, 3, {0x90, key, 100}});
    if (b % 4 == 2) messages.push_back({9, 3, {0x80, static_cast<std::uint8_t>(key - 2), 0}});
    float* outputs[2] = {out.data() + b * kBlock * 2, out.data() + b * kBlock * 2 + kBlock};
    instance.process(messages.data(), messages.size(), outputs, kBlock);
  }
  return out;
}

TEST(Lv2Threads, StateRestoredOnAnotherThreadIsSwappedInBetweenBlocks) {
  TempDir temp;
  Lv2Plugin plugin(QUINTARELLO_LV2_BUNDLE);
  const fs::path other = makeOtherSet(temp.path() / "other");
  std::string states[2];
  for (int i = 0; i < 2; ++i) {
    Lv2Instance saver(plugin, 44100, kBlock, quietHost());
    if (i == 1) saver.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, other.string());
    play(saver, 1);
    fs::create_directories(temp.path() / ("state" + std::to_string(i)));
    states[i] = saver.saveState(temp.file("state" + std::to_string(i)));
  }

  HostFeatures threaded = quietHost();
  threaded.workerThread = true;
  Lv2Instance instance(plugin, 44100, kBlock, threaded);
  instance.start();
  std::atomic<bool> done{false};
  std::thread audio([&] {
    // Sets named by patch:Set too, read by the worker beside the blocks and the restores.
    for (int round = 0; !done.load(); ++round) {
      if (round % 2 == 0) instance.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, other.string());
      play(instance, 8);
    }
  });
  for (int round = 0; round < 6; ++round) instance.restoreState(states[round % 2], false);
  done = true;
  audio.join();
  // The sets the worker still reads are swapped in, and the ones they replace freed.
  instance.settleWorker();
  play(instance, 1);
  instance.settleWorker();
  // Once more with nothing beside it: from its next block on it plays as a fresh instance
  // restored from the same state does, to the bit, once the notes of the set it replaced
  // have faded out.
  instance.restoreState(states[1], false);
  Lv2Instance fresh(plugin, 44100, kBlock, quietHost());
  fresh.restoreState(states[1]);
  fresh.start();
  constexpr int kFadeBlocks = static_cast<int>(lv2::kSwapFadeFrames) / kBlock;
  static_assert(kFadeBlocks * kBlock == static_cast<int>(lv2::kSwapFadeFrames));
  const std::vector<float> played = play(instance, kFadeBlocks + 6);
  const std::vector<float> expected = play(fresh, kFadeBlocks + 6);
  ASSERT_EQ(played.size(), expected.size());
  const std::size_t faded = static_cast<std::size_t>(kFadeBlocks) * kBlock * 2;
  EXPECT_EQ(std::memcmp(played.data() + faded, expected.data() + faded,
                        (played.size() - faded) * sizeof(float)),
            0);
  float peak = 0.0f;
  for (float v : expected) peak = std::max(peak, v < 0 ? -v : v);
  EXPECT_GT(peak, 0.01f);
  EXPECT_TRUE(instance.logMessages().empty());
}

// Sets load side by side: while one instance's load is held inside the host's log (a host
// whose log waits for a lock), another instance is made, reading the bundle's own set.
TEST(Lv2Threads, ALoadHeldUpDoesNotHoldUpTheInstantiationOfAnother) {
  TempDir temp;
  Lv2Plugin plugin(QUINTARELLO_LV2_BUNDLE);
  // A set with one sample that cannot be read: its load says so through the log.
  const fs::path broken = makeOtherSet(temp.path() / "broken");
  for (const auto& entry : fs::directory_iterator(broken)) {
    if (entry.path().extension() == ".wav") {
      std::ofstream(entry.path(), std::ios::trunc) << "no wave";
      break;
    }
  }
  std::string state;
  {
    Lv2Instance saver(plugin, 44100, kBlock, quietHost());
    saver.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, broken.string());
    play(saver, 1);
    fs::create_directories(temp.path() / "state");
    state = saver.saveState(temp.file("state"));
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, released = false;
  HostFeatures holding = quietHost();
  holding.logged = [&](const std::string&) {
    std::unique_lock<std::mutex> lock(mutex);
    if (released) return;
    held = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
  };
  Lv2Instance slow(plugin, 44100, kBlock, holding);
  std::thread restorer([&] { slow.restoreState(state, false); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return held; }));
  }
  auto other = std::async(std::launch::async, [&] {
    Lv2Instance instance(plugin, 44100, kBlock, quietHost());
    return play(instance, 4);
  });
  const bool madeBeside = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  restorer.join();
  EXPECT_TRUE(madeBeside) << "the second instance waited for the first one's load";
  other.get();
}

}  // namespace
}  // namespace quintarello::test
