// The renderer's parts run on threads of their own (or in step with the mix): however the
// render ends early (cancelled, the sink failing, or a later part's instance failing to be
// created), every part stops rendering, every instance is closed, and the caller gets the
// reason. Driven in this process through the probe plug-in, whose log shows the closes.

#include "tools/render/song_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#include "tools/render/loadable_module.h"
#include "tools/render/plugin_host.h"

namespace quintarello::render::test {
namespace {

using quintarello::test::TempDir;

// A note on channel 0 at frame 0 and on channel 9 at frame 1000, then a long fixed tail, so
// that the parts' threads are still rendering ahead when the render ends early.
std::vector<SongPart> twoParts() {
  SongPart keys{0, {{0, {0x90, 60, 64}, 3}}};
  SongPart drums{9, {{1000, {0x99, 40, 32}, 3}}};
  return {keys, drums};
}

// The same two parts, each also sending a data entry, which makes them render in step.
std::vector<SongPart> twoPartsInStep() {
  std::vector<SongPart> parts = twoParts();
  parts[0].messages.push_back({2000, {0xB0, 6, 2}, 3});
  parts[1].messages.push_back({2000, {0xB9, 6, 2}, 3});
  return parts;
}

RenderSettings longTail() {
  RenderSettings settings;
  settings.host.sampleRate = 48000;
  settings.host.blockSize = 64;
  settings.tailSeconds = 30.0;
  return settings;
}

class SongRendererStops : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QUINTARELLO_PROBE_LOG", dir_.file("probe.log").c_str(), 1); }
  void TearDown() override {
    ::unsetenv("QUINTARELLO_PROBE_LOG");
    ::unsetenv("QUINTARELLO_PROBE_INSTANCES");
    ::unsetenv("QUINTARELLO_PROBE_FLUSH_ZERO");
  }

  long logCount(const std::string& line) const {
    std::ifstream in(dir_.file("probe.log"));
    long count = 0;
    for (std::string text; std::getline(in, text);) count += text == line ? 1 : 0;
    return count;
  }

  void expectEveryInstanceClosed(long instances = 2) const {
    EXPECT_EQ(logCount("open"), instances);
    EXPECT_EQ(logCount("mains 0"), instances);
    EXPECT_EQ(logCount("close"), instances);
  }

  TempDir dir_;
  PluginModule module_{PROBE_PLUGIN};
};

TEST_F(SongRendererStops, WhenCancelledAtAnyPoint) {
  // Blocks of 64 frames rendered before the cancel: at the first, within the first chunk,
  // many chunks in; with the parts on their threads and in step.
  const std::vector<SongPart> songs[] = {twoParts(), twoPartsInStep()};
  for (const std::vector<SongPart>& parts : songs) {
    for (std::int64_t blocksBefore : {1, 5, 2000}) {
      SCOPED_TRACE(testing::Message() << parts[0].messages.size() << " messages, " << blocksBefore);
      std::atomic<bool> cancel{false};
      std::int64_t blocks = 0;
      std::int64_t written = 0;
      auto sink = [&](const float*, std::int64_t frames) { written += frames; };
      auto progress = [&](double) {
        if (++blocks == blocksBefore) cancel = true;
      };
      auto finished = [] { ADD_FAILURE() << "a cancelled render told as finished"; };
      try {
        renderSong(module_, parts, longTail(), sink, progress, &cancel, finished);
        ADD_FAILURE() << "not cancelled";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "interrupted");
      }
      EXPECT_EQ(written, 64 * blocksBefore);
      expectEveryInstanceClosed();
      std::remove(dir_.file("probe.log").c_str());
    }
  }
}

TEST_F(SongRendererStops, WhenCancelledWithAPartSecondsAheadOfTheMix) {
  // The mix holds its first block until the keyboard part has rendered a note 2.5 s in, which
  // it can only do if its ring holds that much; then the render is cancelled.
  if (usableProcessors() < 2) GTEST_SKIP() << "on one processor the parts render in step";
  std::vector<SongPart> parts = twoParts();
  parts[0].messages.push_back({120005, {0x90, 62, 64}, 3});
  std::atomic<bool> cancel{false};
  bool ahead = false;
  auto progress = [&](double) {
    if (cancel) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(ahead = logCount("events 5:144") == 1) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cancel = true;
  };
  auto sink = [](const float*, std::int64_t) {};
  EXPECT_THROW(renderSong(module_, parts, longTail(), sink, progress, &cancel), std::runtime_error);
  EXPECT_TRUE(ahead) << "the part did not get 2.5 s ahead of the mix";
  expectEveryInstanceClosed();
}

TEST_F(SongRendererStops, WhenTheSinkFails) {
  std::int64_t written = 0;
  auto sink = [&](const float*, std::int64_t frames) {
    written += frames;
    if (written >= 48000) throw std::runtime_error("disk full");
  };
  EXPECT_THROW(
      {
        try {
          renderSong(module_, twoParts(), longTail(), sink, nullptr, nullptr,
                     [] { ADD_FAILURE() << "a failed render told as finished"; });
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "disk full");
          throw;
        }
      },
      std::runtime_error);
  expectEveryInstanceClosed();
}

TEST_F(SongRendererStops, WhenALaterPartsInstanceCannotBeCreated) {
  // Every part's thread is waiting for its instance when the second one fails: the first part
  // is rendering, the third never gets an instance.
  ::setenv("QUINTARELLO_PROBE_INSTANCES", "1", 1);
  std::vector<SongPart> parts = twoParts();
  parts.push_back(SongPart{1, {{0, {0x91, 64, 64}, 3}}});
  std::int64_t written = 0;
  auto sink = [&](const float*, std::int64_t frames) { written += frames; };
  try {
    renderSong(module_, parts, longTail(), sink, nullptr, nullptr);
    ADD_FAILURE() << "rendered without the second instance";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the plug-in declined to create an instance");
  }
  EXPECT_EQ(written, 0);
  expectEveryInstanceClosed(1);
}

TEST_F(SongRendererStops, WhenDoneOnlyAfterTheFinishRanWithTheSongWrittenAndTheInstancesOpen) {
  RenderSettings settings = longTail();
  settings.tailSeconds = 0.1;
  std::int64_t written = 0;
  auto sink = [&](const float*, std::int64_t frames) { written += frames; };
  int finishes = 0;
  auto finished = [&] {
    ++finishes;
    EXPECT_EQ(written, 1001 + 4800);
    EXPECT_EQ(logCount("mains 1"), 2);
    EXPECT_EQ(logCount("mains 0"), 0);
    EXPECT_EQ(logCount("close"), 0);
  };
  RenderResult result = renderSong(module_, twoParts(), settings, sink, nullptr, nullptr, finished);
  EXPECT_EQ(result.frames, 1001 + 4800);
  EXPECT_EQ(finishes, 1);
  expectEveryInstanceClosed();
}

// The automatic tail holds up to a second of quiet frames (and part of a block past it)
// before it knows they are not written: whatever the block size, the song ends on its last
// loud frame, the drums' pulse at frame 1000 (the loudest being the keys' velocity at frame
// 0), and every part still closes.
TEST_F(SongRendererStops, AtTheLastLoudFrameAfterASecondOfQuietWhateverTheBlockSize) {
  for (std::int32_t block : {1, 64, 1000, 1001, 4096, 47999, 48000, 65536}) {
    SCOPED_TRACE(block);
    RenderSettings settings;
    settings.host.sampleRate = 48000;
    settings.host.blockSize = block;
    std::int64_t written = 0;
    auto sink = [&](const float*, std::int64_t frames) { written += frames; };
    RenderResult result = renderSong(module_, twoParts(), settings, sink, nullptr);
    EXPECT_EQ(result.frames, 1001);
    EXPECT_EQ(written, 1001);
    EXPECT_EQ(result.peak, 64.0f / 128.0f);
    EXPECT_FALSE(result.tailCapped);
  }
  expectEveryInstanceClosed(2 * 8);
}

// A plug-in that leaves flush-to-zero on where it renders changes neither the mix nor the modes
// of the thread that called renderSong, whether the parts render on threads or in step on it.
TEST_F(SongRendererStops, AtPluginsModesLeftBehindTheMixKeepsItsOwn) {
#if !defined(__SSE__)
  GTEST_SKIP() << "the probe sets these modes on x86 only";
#else
  ::setenv("QUINTARELLO_PROBE_FLUSH_ZERO", "1", 1);
  // The control bits, not the sticky flags that the mix's own arithmetic raises.
  constexpr unsigned int kFlags = 0x3F;
  const unsigned int modes = _mm_getcsr() & ~kFlags;
  const std::vector<SongPart> songs[] = {twoParts(), twoPartsInStep()};
  for (const std::vector<SongPart>& parts : songs) {
    std::vector<float> frames;
    auto sink = [&](const float* interleaved, std::int64_t count) {
      frames.insert(frames.end(), interleaved, interleaved + 2 * count);
    };
    RenderSettings settings;
    settings.host.sampleRate = 48000;
    settings.host.blockSize = 64;
    renderSong(module_, parts, settings, sink, nullptr);
    ASSERT_GE(frames.size(), 2u * 1001);
    // The keys' note 60 at frame 0 and the drums' note 40 at frame 1000, as denormals.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(frames[0]), 60u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(frames[2 * 1000]), 40u);
    EXPECT_EQ(_mm_getcsr() & ~kFlags, modes);
  }
#endif
}

// Both parts pulse every `spacing` frames up to `last` (the keys at even multiples, the drums
// at odd ones), so the song spans many of the parts' chunks and every chunk is checked.
std::vector<SongPart> pulsingParts(std::int64_t spacing, std::int64_t last) {
  SongPart keys{0, {}};
  SongPart drums{9, {}};
  for (std::int64_t frame = 0, i = 0; frame <= last; frame += spacing, ++i) {
    SongPart& part = i % 2 == 0 ? keys : drums;
    const std::uint8_t status = i % 2 == 0 ? 0x90 : 0x99;
    part.messages.push_back({frame, {status, static_cast<std::uint8_t>(1 + i % 100), 64}, 3});
  }
  return {keys, drums};
}

// However many chunks a part's ring holds (one, two, three, many) and however far the mix
// waits ahead, the mixed song has every part's pulse on its frame and ends where it must:
// none is lost, doubled or moved, and nothing waits for a chunk that never comes.
TEST(SongRendererHandOver, EveryChunkReachesTheMixInOrderWhateverTheRing) {
  struct Case {
    std::uint32_t rate;
    std::int32_t block;
    double tailSeconds;  // negative: the automatic tail
  };
  const Case cases[] = {
      {8000, 65536, -1.0},                     // two chunks of one block each
      {8000, 65536, 0.5},  {8000, 512, -1.0},  // three chunks of 8192 frames
      {44100, 512, -1.0},                      // seventeen
      {44100, 512, 2.0},   {48000, 7, 0.0},    // chunks of 8190 frames, and none of tail
  };
  PluginModule module{PROBE_PLUGIN};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rate << " Hz, blocks of " << c.block << ", tail " << c.tailSeconds);
    constexpr std::int64_t kSpacing = 20011;
    constexpr std::int64_t kLast = 30 * kSpacing;
    const std::vector<SongPart> parts = pulsingParts(kSpacing, kLast);
    RenderSettings settings;
    settings.host.sampleRate = c.rate;
    settings.host.blockSize = c.block;
    settings.tailSeconds = c.tailSeconds;
    std::vector<float> song;
    auto sink = [&](const float* frames, std::int64_t count) {
      song.insert(song.end(), frames, frames + 2 * count);
    };
    RenderResult result = renderSong(module, parts, settings, sink, nullptr);
    const std::int64_t tail =
        c.tailSeconds < 0.0 ? 0 : std::llround(c.tailSeconds * static_cast<double>(c.rate));
    ASSERT_EQ(result.frames, kLast + 1 + tail);
    ASSERT_EQ(song.size(), 2 * static_cast<std::size_t>(result.frames));
    std::int64_t pulses = 0;
    for (std::int64_t frame = 0; frame < result.frames; ++frame) {
      const float left = song[2 * static_cast<std::size_t>(frame)];
      if (frame % kSpacing == 0 && frame <= kLast) {
        const std::int64_t i = frame / kSpacing;
        EXPECT_EQ(left, static_cast<float>(1 + i % 100) / 128.0f) << "frame " << frame;
        ++pulses;
      } else if (left != 0.0f) {
        ADD_FAILURE() << "a pulse at frame " << frame;
        break;
      }
    }
    EXPECT_EQ(pulses, 31);
  }
}

}  // namespace
}  // namespace quintarello::render::test
