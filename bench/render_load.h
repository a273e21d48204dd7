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

/// Frames a load plays between rearms at most: the highest releasing voice's release lasts
/// about 1200 frames.
inline constexpr int kRearmFrames = 1024;

enum class VoiceState { kHeld, kReleasing, kMixed };

/// What the events of a block are: expression alternating between two values (changes only
/// the gain), modulation wheel (a controller the instrument ignores), or pitch bends that each
/// bring a value not sent before in the last 4096 (every one changes every voice's increment).
enum class EventKind { kExpression, kIgnoredController, kPitchBend };

struct RenderLoad {
  /// `extended`: the same voices as an extended set plays them: each looping over 1000 frames
  /// of its sample, panned, with a release time of 2 s.
  RenderLoad(std::int32_t channels, int voices, VoiceState state, bool extended = false);
  /// The same load (not extended) on another's samples and engine, an instrument's say, which
  /// must outlive it: sample slot 1 and the key map are set as for a load of its own.
  RenderLoad(SampleLibrary& library, SoundEngine& engine, std::int32_t channels, int voices,
             VoiceState state);

  /// Puts every voice back to the start of its note: position and release level.
  void rearm();
  /// From now on each block brings `count` events of `kind`, spread evenly over `frames` frames
  /// (a single one on the block's first frame).
  void setEventsPerBlock(int count, int frames, EventKind kind = EventKind::kExpression);
  /// The events of the next block (pitch bends with their next values).
  const std::vector<MidiEvent>& nextEvents();
  /// Hands the block's events to the engine, as a host does before each block.
  void queueEvents();
  /// What comes before each block of `frames` frames: the voices go back to where they started
  /// every kRearmFrames frames (or every block, for longer blocks), often enough that no
  /// release ends, seldom enough that small blocks play on from one another as they do in a
  /// host; then the block's events are queued.
  void startBlock(int frames);
  /// startBlock without the events: the voices' side of it only.
  void rearmFor(int frames);

 private:
  struct Owned {
    SampleLibrary library;
    SoundEngine engine{library};
  };
  /// The load's own samples and engine; null when it plays on another's.
  std::unique_ptr<Owned> owned_;

 public:
  SampleLibrary& library;
  SoundEngine& engine;
  int voiceCount;
  VoiceState state;

 private:
  void setUp(std::int32_t channels, int voices, bool extended);

  std::vector<MidiEvent> events_;
  /// An extended load's one zone, every key and velocity to the sample.
  std::vector<PlayZone> zones_;
  EventKind kind_ = EventKind::kExpression;
  /// The next pitch-bend value's step: values go round the 4096 of a narrow band about the
  /// centre, so that the bends stay small enough for no release to end before a rearm.
  int bendStep_ = 0;
  std::int64_t sinceRearm_ = kRearmFrames;
};

std::unique_ptr<RenderLoad> makeLoad(std::int32_t channels, int voices, VoiceState state,
                                     bool extended = false);

/// Output buffers of `frames` frames.
struct Output {
  explicit Output(int frames)
      : left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames)) {}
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

}  // namespace quintarello::bench
