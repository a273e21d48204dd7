#pragma once
// The General MIDI mix's chorus: the input, summed to mono, read back from a delay line at a
// delay that a triangle wave sweeps between 7 and 13 ms, 0.4 times a second, the right side a
// quarter of a sweep behind the left. The sweep is counted in whole frames and read by linear
// interpolation, in plain float arithmetic, so that it gives the same bits at every block size
// and on every system (no sine from a maths library, whose last bits differ between them).
// The line's values below kReverbFloor become 0, as the reverb's do.

#include <cstdint>
#include <vector>

namespace quintarello::render {

class Chorus {
 public:
  explicit Chorus(std::uint32_t sampleRate);

  /// Adds the chorus of in (planar stereo, `frames` long) to out; in and out may not overlap.
  void addTo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             std::int32_t frames);

 private:
  float tap(std::int64_t phase) const;

  std::vector<float> line_;
  std::size_t at_ = 0;
  std::int64_t period_;     // frames of one sweep
  std::int64_t phase_ = 0;  // frames into the sweep
  float shortest_;          // delay in frames at the sweep's low point
  float depth_;             // frames the sweep adds at its high point
};

}  // namespace quintarello::render
