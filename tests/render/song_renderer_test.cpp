// The renderer's parts run on threads of their own: however the render ends early (cancelled,
// or the sink failing), every part's thread stops, every instance is closed, and the caller gets
// the reason. Driven in this process through the probe plug-in, whose log shows the closes.

#include "tools/render/song_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"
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
  void TearDown() override { ::unsetenv("QUINTARELLO_PROBE_LOG"); }

  long logCount(const std::string& line) const {
    std::ifstream in(dir_.file("probe.log"));
    long count = 0;
    for (std::string text; std::getline(in, text);) count += text == line ? 1 : 0;
    return count;
  }

  void expectEveryInstanceClosed() const {
    EXPECT_EQ(logCount("open"), 2);
    EXPECT_EQ(logCount("mains 0"), 2);
    EXPECT_EQ(logCount("close"), 2);
  }

  TempDir dir_;
  PluginModule module_{PROBE_PLUGIN};
};

TEST_F(SongRendererStops, WhenCancelledAtAnyPoint) {
  // Blocks of 64 frames rendered before the cancel: at the first, within the first chunk,
  // many chunks in.
  for (std::int64_t blocksBefore : {1, 5, 2000}) {
    SCOPED_TRACE(blocksBefore);
    std::atomic<bool> cancel{false};
    std::int64_t blocks = 0;
    std::int64_t written = 0;
    auto sink = [&](const float*, std::int64_t frames) { written += frames; };
    auto progress = [&](double) {
      if (++blocks == blocksBefore) cancel = true;
    };
    try {
      renderSong(module_, twoParts(), longTail(), sink, progress, &cancel);
      ADD_FAILURE() << "not cancelled";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "interrupted");
    }
    EXPECT_EQ(written, 64 * blocksBefore);
    expectEveryInstanceClosed();
    std::remove(dir_.file("probe.log").c_str());
  }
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
          renderSong(module_, twoParts(), longTail(), sink, nullptr, nullptr);
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "disk full");
          throw;
        }
      },
      std::runtime_error);
  expectEveryInstanceClosed();
}

}  // namespace
}  // namespace quintarello::render::test
