#pragma once
// The General MIDI mix's reverb: a Schroeder-Moorer reverberator in the layout of the public
// domain Freeverb, written here from its published description: eight feedback comb filters in
// parallel, then four all-pass filters in series, for each side, the right side's delays 23
// frames longer than the left's so that the two decorrelate, the two sides' outputs crossed
// by a width control. Its settings are those of a General MIDI player's default reverb,
// measured beside FluidSynth with its defaults (see reverb.cpp). Plain float arithmetic, each
// frame's operations the same however the frames are grouped, so a render gives the same bits
// at every block size and on every system built without contraction. Every value it keeps
// that falls below kReverbFloor becomes 0, so a tail ends in exact silence, a few seconds after
// the sound, rather than in a noise of ever smaller (and eventually denormal, slow) numbers;
// while its input and every value it keeps are zero it does nothing at all.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quintarello::render {

/// 2^-32: below the smallest step of every integer output format.
inline constexpr float kReverbFloor = 2.3283064e-10f;

class Reverb {
 public:
  /// The delays are the published ones at 44100 Hz, scaled to `sampleRate`.
  explicit Reverb(std::uint32_t sampleRate);

  /// Adds the reverberation of in (planar stereo, `frames` long) to out; in and out may not
  /// overlap. While in and every value kept are zero, out is left as it is.
  void addTo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             std::int32_t frames);

 private:
  static constexpr std::size_t kCombs = 8;
  static constexpr std::size_t kAllPasses = 4;
  // One delay line in a side's memory: where it begins, its length and the frame it is at.
  struct Line {
    std::size_t begin = 0, length = 0, at = 0;
  };
  struct Side {
    std::vector<float> memory;
    Line combs[kCombs], passes[kAllPasses];
    std::vector<float> output;
  };
  static void makeSide(Side& side, int spread, std::uint32_t sampleRate);
  /// Runs the side's filters over `frames` of input_ into its output; true when any value
  /// written into its lines was not zero.
  bool run(Side& side, std::int32_t frames);

  Side left_, right_;
  std::vector<float> input_;
  /// Frames since a value other than zero was last written into a line (counted in blocks);
  /// once it reaches the longest line, every line holds zeros only.
  std::int64_t quietFrames_ = 0;
  std::size_t longestLine_ = 0;
};

}  // namespace quintarello::render
