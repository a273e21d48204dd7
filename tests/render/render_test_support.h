#pragma once
// Helpers for the renderer's tests: running the built quintarello-render, reading audio
// files back, and the short test phrase with the frames its events must land on.

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello::render::test {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

/// Runs quintarello-render with `arguments` in `directory`; `environment` is prefixed to the
/// command as NAME=value words.
ToolRun runRenderTool(const std::vector<std::string>& arguments,
                      const quintarello::test::TempDir& directory,
                      const std::string& environment = "");

struct Audio {
  int channels = 0;
  int sampleRate = 0;
  int format = 0;  // libsndfile's major format | subtype
  std::int64_t frames = 0;
  std::vector<float> samples;  // interleaved
  float at(std::int64_t frame, int channel) const {
    return samples[static_cast<std::size_t>(frame * channels + channel)];
  }
};

/// Reads a whole audio file; fails the test (and returns empty audio) when it cannot.
Audio readAudio(const std::string& path);

/// Files in `directory`, by name, sorted.
std::vector<std::string> listFiles(const quintarello::test::TempDir& directory);

struct PhraseEvent {
  std::uint64_t tick;
  std::uint8_t bytes[3];
};

/// A format 1 file at 96 ticks a quarter: a tempo track (120 bpm, then 333333 microseconds a
/// quarter from tick 96) and a track of notes, pitch bend and controller 7 on `channel`.
quintarello::test::Bytes phraseFile(int channel = 0);
std::vector<PhraseEvent> phraseEvents(int channel = 0);
/// The frame at 48000 Hz on which an event at `tick` of the phrase must act, worked out from
/// the two tempos directly.
std::int64_t phraseFrame(std::uint64_t tick);

struct FrameEvent {
  std::int64_t frame;
  std::uint8_t bytes[3];
};
/// The phrase's events on their frames.
std::vector<FrameEvent> phraseFrameEvents();

/// Plays `events` through one fresh instance of the plug-in at `pluginPath`, driven directly
/// in this process, in blocks of `block` frames (0: one block of the whole length), after
/// selecting `program` (-1: none). Interleaved stereo, `frames` long.
std::vector<float> renderDirectly(const std::string& pluginPath,
                                  const std::vector<FrameEvent>& events, std::int64_t frames,
                                  std::int32_t program, std::int32_t block,
                                  std::uint32_t sampleRate);

/// A copy of our built module in a temp directory with the synthesised demo instrument as its
/// SampleData.
class ModuleWithDemoSamples {
 public:
  ModuleWithDemoSamples();
  std::string modulePath() const;
  const quintarello::test::TempDir& directory() const { return dir_; }

 private:
  quintarello::test::TempDir dir_;
};

}  // namespace quintarello::render::test
