#include "tools/render/chorus.h"

#include <algorithm>
#include <cmath>

#include "tools/render/reverb.h"

namespace quintarello::render {

namespace {

constexpr double kShortestSeconds = 0.007;
constexpr double kDepthSeconds = 0.006;
constexpr double kSweepsPerSecond = 0.4;
// The delayed sound's level: measured on a held string note sent at controller 93 values 40 and
// 127, FluidSynth's chorus with its defaults (three voices, level 2) adds 7.7 dB more energy to
// the dry sound than one voice at 1 does.
constexpr float kWetGain = 2.4f;

}  // namespace

Chorus::Chorus(std::uint32_t sampleRate)
    : period_(std::max<std::int64_t>(4, std::llround(sampleRate / kSweepsPerSecond))),
      shortest_(static_cast<float>(kShortestSeconds * sampleRate)),
      depth_(static_cast<float>(kDepthSeconds * sampleRate)) {
  // Room for the longest delay, one frame to interpolate from and the frame being written.
  line_.assign(static_cast<std::size_t>(std::ceil(shortest_ + depth_)) + 2, 0.0f);
}

// The delayed input at `phase` frames into a sweep (less than two sweeps), read between the
// two frames around it. The wraps are subtractions: a division a frame would cost more than
// the rest of it.
float Chorus::tap(std::int64_t phase) const {
  const std::int64_t half = period_ / 2;
  const std::int64_t p = phase < period_ ? phase : phase - period_;
  // 0 at the start of the sweep, 1 half way, 0 again at its end.
  const float rise = static_cast<float>(p < half ? p : period_ - p) / static_cast<float>(half);
  const float delay = shortest_ + depth_ * rise;
  const auto whole = static_cast<std::size_t>(delay);
  const float fraction = delay - static_cast<float>(whole);
  // whole + 1 < size, so both places are within one wrap of the frame being written.
  const std::size_t size = line_.size();
  const std::size_t near = at_ >= whole ? at_ - whole : at_ + size - whole;
  const std::size_t far = near > 0 ? near - 1 : size - 1;
  const float nearer = line_[near];
  const float farther = line_[far];
  return nearer + (farther - nearer) * fraction;
}

void Chorus::addTo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                   std::int32_t frames) {
  for (std::int32_t i = 0; i < frames; ++i) {
    const float input = (inLeft[i] + inRight[i]) * 0.5f;
    line_[at_] = std::fabs(input) < kReverbFloor ? 0.0f : input;
    outLeft[i] += tap(phase_) * kWetGain;
    outRight[i] += tap(phase_ + period_ / 4) * kWetGain;
    if (++at_ == line_.size()) at_ = 0;
    if (++phase_ == period_) phase_ = 0;
  }
}

}  // namespace quintarello::render
