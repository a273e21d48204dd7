#pragma once
// The load every render benchmark plays: sixteen voices at different pitches over long 16-bit
// samples, held, releasing or both, re-armed before each block so that every block renders the
// same work (no voice reaches its sample's end or the end of its release).

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sound_engine.h"
#include "samples/sample_library.h"

namespace quintarello::bench {

enum class VoiceState { kHeld, kReleasing, kMixed };

struct RenderLoad {
  RenderLoad(std::int32_t channels, int voices, VoiceState state);

  /// Puts every voice back to the start of its note: position and release level.
  void rearm();
  /// From now on each block brings `count` expression events alternating between two values,
  /// spread evenly over `frames` frames: every one splits a segment and changes the gain.
  void setEventsPerBlock(int count, int frames);
  /// Hands the block's events to the engine, as a host does before each block.
  void queueEvents();

  SampleLibrary library;
  SoundEngine engine{library};
  int voiceCount;
  VoiceState state;

 private:
  std::vector<MidiEvent> events_;
};

std::unique_ptr<RenderLoad> makeLoad(std::int32_t channels, int voices, VoiceState state);

/// Output buffers of `frames` frames.
struct Output {
  explicit Output(int frames) : left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames)) {}
  float** buffers() {
    pointers[0] = left.data();
    pointers[1] = right.data();
    return pointers;
  }
  std::vector<float> left;
  std::vector<float> right;
  float* pointers[2] = {};
};

/// Frames per sample: more than any voice reads in one block of the largest size benchmarked.
inline constexpr int kLoadSampleFrames = 1 << 16;
/// Notes of the sixteen voices: about 110 to 622 Hz on a sample rooted at 220 Hz.
inline constexpr int kLoadFirstNote = 45;
inline constexpr int kLoadNoteStep = 2;
inline constexpr double kLoadRootFrequency = 220.0;
/// Frames a load plays between rearms at most: the highest releasing voice's release lasts
/// about 1200 frames.
inline constexpr int kRearmFrames = 1024;

}  // namespace quintarello::bench
