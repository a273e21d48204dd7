#include "tools/render/reverb.h"

#include <algorithm>
#include <cmath>

namespace quintarello::render {

namespace {

// Freeverb's tunings, in frames at 44100 Hz.
constexpr int kCombDelays[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllPassDelays[] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr double kTuningRate = 44100.0;

// Its controls: room size 0.8 (its default is 0.5), which is feedback 0.8 * 0.28 + 0.7: a decay
// by 60 dB in about 2.8 s at low frequencies, a large hall's. Chosen by measurement against
// FluidSynth with its defaults, whose notes ring on after their last note-off through their
// SoundFont release envelopes, which our instrument does not play: 0.5 left a 16-part song
// ringing a tenth as long. Damping 0.5 (times 0.4), full width, the input scaled by 0.015 so
// that eight combs with this feedback stay well below full scale.
constexpr float kFeedback = 0.924f;
constexpr float kDamp = 0.2f;
constexpr float kInputGain = 0.015f;
constexpr float kAllPassFeedback = 0.5f;
// Its wet control at its top (wet 1 times its scale 3): measured on a 16-part General MIDI song,
// that makes the reverb's part of the mix as strong against the instruments as that of a
// FluidSynth render with its defaults (its wet part 0.7 dB below the dry render; 1/3 of it
// would leave ours 11 dB below).
constexpr float kWetGain = 3.0f;

float flushed(float value) {
  return std::fabs(value) < kReverbFloor ? 0.0f : value;
}

std::size_t scaled(int delay, std::uint32_t sampleRate) {
  const double frames = std::round(delay * (static_cast<double>(sampleRate) / kTuningRate));
  return static_cast<std::size_t>(std::max(1.0, frames));
}

}  // namespace

Reverb::Reverb(std::uint32_t sampleRate) {
  for (int spread : {0, kStereoSpread}) {
    auto& combs = spread == 0 ? combsLeft_ : combsRight_;
    auto& allPasses = spread == 0 ? allPassesLeft_ : allPassesRight_;
    for (int delay : kCombDelays) {
      combs.push_back({std::vector<float>(scaled(delay + spread, sampleRate), 0.0f)});
    }
    for (int delay : kAllPassDelays) {
      allPasses.push_back({std::vector<float>(scaled(delay + spread, sampleRate), 0.0f)});
    }
  }
}

float Reverb::combs(std::vector<Comb>& side, float input) {
  float sum = 0.0f;
  for (Comb& comb : side) {
    const float out = comb.line[comb.at];
    comb.store = flushed(out * (1.0f - kDamp) + comb.store * kDamp);
    comb.line[comb.at] = flushed(input + comb.store * kFeedback);
    if (++comb.at == comb.line.size()) comb.at = 0;
    sum += out;
  }
  return sum;
}

float Reverb::allPasses(std::vector<AllPass>& side, float input) {
  float signal = input;
  for (AllPass& pass : side) {
    const float delayed = pass.line[pass.at];
    pass.line[pass.at] = flushed(signal + delayed * kAllPassFeedback);
    if (++pass.at == pass.line.size()) pass.at = 0;
    signal = delayed - signal;
  }
  return signal;
}

void Reverb::addTo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                   std::int32_t frames) {
  for (std::int32_t i = 0; i < frames; ++i) {
    const float input = (inLeft[i] + inRight[i]) * kInputGain;
    outLeft[i] += allPasses(allPassesLeft_, combs(combsLeft_, input)) * kWetGain;
    outRight[i] += allPasses(allPassesRight_, combs(combsRight_, input)) * kWetGain;
  }
}

}  // namespace quintarello::render
