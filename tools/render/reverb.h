#pragma once
// The General MIDI mix's reverb: a Schroeder-Moorer reverberator in the layout of the public
// domain Freeverb, written here from its published description: eight low-pass feedback comb
// filters in parallel, then four all-pass filters in series, for each side, the right side's
// delays 23 frames longer than the left's so that the two decorrelate. Plain float arithmetic
// frame by frame, so a render gives the same bits at every block size and on every system
// built without contraction. Every value it keeps that falls below kReverbFloor becomes 0,
// so a tail ends in exact silence, a few seconds after the sound, rather than in a noise of
// ever smaller (and eventually denormal, slow) numbers.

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
  /// overlap.
  void addTo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             std::int32_t frames);

 private:
  struct Comb {
    std::vector<float> line;
    std::size_t at = 0;
    float store = 0.0f;  // the low-pass filter's state
  };
  struct AllPass {
    std::vector<float> line;
    std::size_t at = 0;
  };
  float combs(std::vector<Comb>& side, float input);
  static float allPasses(std::vector<AllPass>& side, float input);

  std::vector<Comb> combsLeft_, combsRight_;
  std::vector<AllPass> allPassesLeft_, allPassesRight_;
};

}  // namespace quintarello::render
