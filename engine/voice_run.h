#pragma once
// A voice as the block renderer works on it: the voice itself (its position, release level and
// flags, which rendering moves on in place, so that nothing is copied in or out at a segment),
// with what stays fixed for a segment (its sample's data, layout and readable length, its
// increment, gain and decay) taken at the segment's start.
//
// Rendering a chunk has two passes. First each voice's contribution to every frame of the chunk
// is worked out into its own scratch buffer; several voices of one layout run side by side, so
// that their independent position and level chains overlap, whatever voices lie between them.
// Then the contributions are summed into the float output one voice after another in voice
// order, rounding to float after each voice: exactly the sums, in exactly the order, of
// rendering one voice after another.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/constants.h"
#include "engine/voice.h"
#include "samples/sample.h"
#include "samples/set_extensions.h"

namespace quintarello::render {

struct Kernels;

/// The most runs that move on past their end side by side (Kernels::moveOn).
inline constexpr int kMoveOnVoices = 8;

/// How a sample's frames lie in its data: 16-bit or byte-wide values, one or two per frame (in
/// this order, which setSample builds from those two facts).
enum class FrameLayout : std::uint8_t { kMono16, kStereo16, kMono8, kStereo8 };

/// Volume and expression frame by frame over a chunk (frames [0, frames) of it), when they
/// change inside a segment.
struct GainSchedule {
  alignas(64) double volume[kRenderChunkFrames];
  alignas(64) double expression[kRenderChunkFrames];
};

/// What a voice of an extended set keeps from its note on: its zone's sample and attributes,
/// and the state of the extensions (the pedal's hold, a choke or steal fade, its loop). A plain
/// voice leaves all of it at these values, and rendering never reads it.
struct ExtendedVoice {
  /// The voice was started from an extended set's zone.
  bool on = false;
  std::int32_t slot = 0;
  /// The gain factor of its velocity under the set's curve and its zone's gain, in the units
  /// of a plain voice's velocity (127 full).
  double weight = 0.0;
  /// Sample and zone pan, -100..100.
  double pan = 0.0;
  /// The release level's factor a frame after the note off; below 0 when the voice fades as a
  /// plain one (by its pitch).
  double releaseDecay = -1.0;
  LoopMode loop = LoopMode::kNone;
  double loopStart = 0.0;
  double loopEnd = 0.0;
  bool oneShot = false;
  /// A note off came while the pedal was down: the voice stays held until it comes up.
  bool sustained = false;
  /// Fading out over kFadeSeconds: stolen, or choked by its group.
  bool fading = false;
  std::int32_t group = 0;
  std::int32_t offBy = 0;
  /// When the note began and when its release began, in note ons counted by the engine.
  std::uint64_t started = 0;
  std::uint64_t released = 0;
};

struct VoiceRun : Voice {
  /// A voice's state set whole (as between blocks) leaves what rendering keeps of it.
  using Voice::operator=;

  /// Takes the sample's data and layout, for one segment: taken afresh at every segment, as
  /// a sample may be given other data (even at the old address) between blocks. The pitch
  /// (setPitch or takeFrequency) and `gain` are set by the caller.
  inline void setSample(const Sample& sample);
  /// What setSample took for `other`, which took it from the same slot in this segment.
  void takeSampleOf(const VoiceRun& other) {
    sample = other.sample;
    data = other.data;
    layout = other.layout;
    directReach = other.directReach;
    silentFrom = other.silentFrom;
  }
  /// Sets `frequency`, `decay` and `increment` for a pitch (note plus bend) on a sample of root
  /// frequency `root`, working them out again only when either changed: the power of two is
  /// the dearest step of a segment, and events rarely change the pitch.
  void setPitch(double pitch, double root) {
    // Mostly neither changed since the last segment: nothing to work out.
    if (pitchKnown && pitch == this->pitch && root == this->root) return;
    changePitch(pitch, root);
  }

  /// True when setPitch(pitch, ...) would work out a new frequency: a caller with several
  /// voices to set works their frequencies out together (notesToFrequencies) and hands each
  /// to takeFrequency, which then sets what setPitch would have.
  bool needsFrequency(double pitch) const { return !pitchKnown || pitch != this->pitch; }
  void takeFrequency(double newPitch, double newRoot, double newFrequency) {
    pitch = newPitch;
    frequency = newFrequency;
    decay = 1.0 - newFrequency * kDecaySlope;
    increment = newFrequency / newRoot;
    root = newRoot;
    pitchKnown = true;
  }

  const Sample* sample = nullptr;
  const std::uint8_t* data = nullptr;
  FrameLayout layout = FrameLayout::kMono16;
  /// The highest read position that reads directly with a frame to spare for the rounding of
  /// the repeated additions: 3 below the count of frames wholly inside the data (so that
  /// frames n and n + 1 can both be read without a test), counting at most 2^31 - 1 of them,
  /// which 32-bit signed indexes reach. Below 0 when no position reads directly.
  double directReach = -2.0;
  /// From this read position on, both frames lie at or past the end: the voice adds nothing.
  double silentFrom = 0.0;

  double pitch = 0.0;
  double root = 0.0;
  double frequency = 0.0;
  bool pitchKnown = false;

  double increment = 0.0;
  /// The gain of every frame, unless `schedule` is set.
  double gain = 0.0;
  /// The release level's factor a frame: set with `frequency`, which alone it follows from.
  double decay = 1.0;
  /// Set when volume or expression change inside the segment: their values frame by frame over
  /// the current chunk, from which each frame's gain is worked out with the velocity as
  /// frameGainOf does. Null: `gain` holds for the whole segment.
  const GainSchedule* schedule = nullptr;

  /// The release ended earlier in this segment: the voice is free and adds nothing more.
  bool ended = false;
  /// A plain set's mix: past its end a run adds 0 x its frame gain, and once its release ended
  /// its frames times 0 up to the next event (addFreedTerms), as one voice after another adds
  /// them. An extended set's runs add nothing there.
  bool signedZeros = false;
  /// The frame of the chunk on which the release ended (set when `ended` is).
  std::int32_t endedAt = 0;
  /// Of a run whose release ended: the frame of the segment up to which it adds its frames
  /// times 0 (the next event after its end, or the segment's end).
  std::int32_t freeUntil = 0;

  /// The velocity as gains are worked out from it (frameGainOf): a plain voice's velocity, an
  /// extended voice's weight. Set at every segment.
  double weight = 0.0;
  /// This segment's side gains of an extended voice, when `panned`: a mono sample's one channel
  /// to both sides, a stereo one's each to its own.
  bool panned = false;
  double leftGain = 1.0;
  double rightGain = 1.0;
  /// The pan and layout the side gains were worked out for (NaN: none yet).
  double panFor = std::numeric_limits<double>::quiet_NaN();
  bool panStereo = false;
  /// In this segment the voice loops: frames loopStart .. loopEnd - 1 of `extended`.
  bool looping = false;
  ExtendedVoice extended;

  /// Contributions over the current chunk (right only for the stereo layouts): pass one writes
  /// every frame of it, zeros from where the run falls silent (signed as `signedZeros` says). The
  /// engine gives each voice its own pair once.
  double* left = nullptr;
  double* right = nullptr;

 private:
  void changePitch(double pitch, double root);
};

/// The gain of a voice of `velocity` (1..127) at a volume and an expression (0..1), multiplied
/// in this order: the one formula for the gain of a segment and for that of a single frame.
inline double gainOf(double velocity, double volume, double expression) {
  return velocity * volume * expression * kGainScale;
}

/// The gain that the run's frame `k` of the current chunk plays at (before any release level).
inline double frameGainOf(const VoiceRun& run, std::int32_t k) {
  if (run.schedule == nullptr) return run.gain;
  return gainOf(run.weight, run.schedule->volume[k], run.schedule->expression[k]);
}

/// True when the run can only read at or past the end of its sample from here on (or its
/// position is not a number): it adds nothing more this segment, since its position never
/// moves back while its increment stays.
inline bool readsPastEnd(const VoiceRun& run) {
  if (std::isnan(run.position)) return true;
  return run.increment >= 0.0 && run.position >= run.silentFrom;
}

/// True when the run reads directly on every frame from here to `span` frames on (the next
/// span + 1 frames): its position and increment show it. directEnd (voice_run.cpp) asks it first
/// and works out where a shorter direct range ends when it is false.
inline bool readsDirectly(const VoiceRun& run, double span) {
  return run.increment >= 0.0 && run.position >= 0.0 &&
         span * run.increment <= run.directReach - run.position;
}

void VoiceRun::setSample(const Sample& source) {
  // Taken at every segment, for every voice: the layout by its two facts, in the order of
  // FrameLayout.
  sample = &source;
  const SampleBytes& bytes = source.data();
  data = bytes.data();
  const unsigned narrow = source.bitsPerSample == 16 ? 0u : 1u;
  const unsigned twoChannels = source.channels == 1 ? 0u : 1u;
  layout = static_cast<FrameLayout>(2u * narrow + twoChannels);
  // log2 of the bytes of data a frame of the layout takes: 2, 4, 1 or 2.
  const unsigned stepShift = 1u - narrow + twoChannels;
  // In 32 bits: the frame count and the data chunk's stated size are 32-bit numbers.
  const std::uint32_t frameCount = source.frameCount();
  const auto available =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(source.dataBytes, bytes.size()));
  // A blockAlign below the layout's step, or data cut short, leaves fewer whole frames than the
  // frame count: only those read directly.
  const std::uint32_t whole =
      std::min({frameCount, available >> stepShift,
                static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())});
  directReach = static_cast<double>(whole) - 3.0;
  silentFrom = static_cast<double>(frameCount);
}

/// Advances `count` runs that readsPastEnd over `frames` frames without reading or mixing:
/// each position by the same repeated addition as rendering does, each release level frame by
/// frame, ending a run on the frame its release ends (as rendering would). Side by side, by the
/// direct recurrence with nothing read, up to each frame on which a release ends; that frame
/// one run after another by the tested path's loop.
void skipSilent(const Kernels& kernels, VoiceRun* const* runs, int count, std::int32_t frames);

/// The rest of pass one, frames [from, frames) of a chunk, for `count` runs that rendered side
/// by side up to `from`, where the direct kernel stopped before a release's end: each run
/// alone.
void finishRuns(const Kernels& kernels, VoiceRun* const* runs, int count, std::int32_t from,
                std::int32_t frames);

/// Pass one for a single run over a chunk of `frames` frames, none of them ended: what a
/// short segment takes, where setting up a group costs more than its few frames.
void renderAlone(const Kernels& kernels, VoiceRun& run, std::int32_t frames);

/// Frames [from, frames) of the chunk for a plain run whose release ended: from `from` up to
/// frame `stop` its frames times a frame gain of +0.0 (a signed zero, read as the tested path
/// reads: +0.0 past its end), its position moving on; -0.0 after, which changes no sum.
void addFreedTerms(VoiceRun& run, std::int32_t from, std::int32_t stop, std::int32_t frames);

/// Frames [0, frames) of a plain run that reads past its end, after skipSilent moved it on:
/// 0 x each frame's gain up to the frame its release ended (-0.0 where that is not a number:
/// the voice then adds nothing), its left contributions only (the same on both sides).
void addPastEndTerms(VoiceRun& run, std::int32_t frames);

/// A chunk's worth of +0.0: the contributions of a run past its end at a steady gain of +0.0
/// or above.
extern const double kZeroTerms[kRenderChunkFrames];

/// The runs of a chunk that sound in it, in voice order, as pass two adds them up: each one's
/// contributions (a mono run's left ones for both channels).
struct ChunkMix {
  const double* left[kPoolVoices];
  const double* right[kPoolVoices];
  /// Each run's side gains, for mixGainedRuns (an extended set's pan).
  double leftGain[kPoolVoices];
  double rightGain[kPoolVoices];
  int count = 0;
  bool allMono = true;
};

/// Pass two over a chunk: writes into `left` and `right` over `frames` frames the sum from +0.0
/// of each run's contributions, rounding to float after each run: exactly what adding the
/// voices one after another into a silent output gives. No run: silence.
void mixRuns(const Kernels& kernels, const ChunkMix& mix, float* left, float* right,
             std::int32_t frames);
/// An extended set's pass two: each run's contributions times its side gains (leftGain,
/// rightGain), summed in doubles from +0.0 in voice order and rounded to float once.
void mixGainedRuns(const Kernels& kernels, const ChunkMix& mix, float* left, float* right,
                   std::int32_t frames);

}  // namespace quintarello::render
