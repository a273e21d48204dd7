#pragma once
// The General MIDI mix's reverb: a Schroeder-Moorer reverberator in the layout of the public
// domain Freeverb, written here from its published description: eight low-pass feedback comb
// filters in parallel, then four all-pass filters in series, for each side, the right side's
// delays 23 frames longer than the left's so that the two decorrelate. Plain float arithmetic
// frame by frame, so a render gives the same bits at every block size and on every system
// built without contraction. Every value it keeps that falls below kReverbFloor becomes 0,
// so a tail ends in exact silence, a few seconds after the sound, rather than in a noise of
// ever smaller (and eventually denormal, slow) numbers.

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
  /// overlap.
  void addTo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             std::int32_t frames);

 private:
  static constexpr std::size_t kCombs = 8;
  static constexpr std::size_t kAllPasses = 4;
  // One side's filters: each a delay line in `memory`, where it begins, its length and the
  // frame it is at, and for each comb its low-pass filter's state.
  struct Side {
    std::vector<float> memory;
    std::size_t combBegin[kCombs] = {}, combLength[kCombs] = {}, combAt[kCombs] = {};
    float combStore[kCombs] = {};
    std::size_t passBegin[kAllPasses] = {}, passLength[kAllPasses] = {}, passAt[kAllPasses] = {};
  };
  static void makeSide(Side& side, int spread, std::uint32_t sampleRate);
  static void run(Side& side, const float* input, float* out, std::int32_t frames);

  Side left_, right_;
  std::vector<float> input_;
};

}  // namespace quintarello::render
