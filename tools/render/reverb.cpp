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
// FluidSynth render with its defaults (its wet share 0.7 dB below the dry render; 1/3 of it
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
  makeSide(left_, 0, sampleRate);
  makeSide(right_, kStereoSpread, sampleRate);
}

void Reverb::makeSide(Side& side, int spread, std::uint32_t sampleRate) {
  std::size_t total = 0;
  for (std::size_t c = 0; c < kCombs; ++c) {
    side.combBegin[c] = total;
    side.combLength[c] = scaled(kCombDelays[c] + spread, sampleRate);
    total += side.combLength[c];
  }
  for (std::size_t a = 0; a < kAllPasses; ++a) {
    side.passBegin[a] = total;
    side.passLength[a] = scaled(kAllPassDelays[a] + spread, sampleRate);
    total += side.passLength[a];
  }
  side.memory.assign(total, 0.0f);
}

// Frame by frame, each frame through the eight combs in order (their outputs summed in that
// order) and then the four all-passes. The state is worked on in locals, which the compiler
// may keep in registers: the stores into the lines cannot change them.
void Reverb::run(Side& side, const float* input, float* out, std::int32_t frames) {
  float* memory = side.memory.data();
  float* combLine[kCombs];
  std::size_t combLength[kCombs], combAt[kCombs];
  float combStore[kCombs];
  for (std::size_t c = 0; c < kCombs; ++c) {
    combLine[c] = memory + side.combBegin[c];
    combLength[c] = side.combLength[c];
    combAt[c] = side.combAt[c];
    combStore[c] = side.combStore[c];
  }
  float* passLine[kAllPasses];
  std::size_t passLength[kAllPasses], passAt[kAllPasses];
  for (std::size_t a = 0; a < kAllPasses; ++a) {
    passLine[a] = memory + side.passBegin[a];
    passLength[a] = side.passLength[a];
    passAt[a] = side.passAt[a];
  }
  for (std::int32_t i = 0; i < frames; ++i) {
    const float in = input[i];
    float sum = 0.0f;
    for (std::size_t c = 0; c < kCombs; ++c) {
      float* slot = combLine[c] + combAt[c];
      const float delayed = *slot;
      combStore[c] = flushed(delayed * (1.0f - kDamp) + combStore[c] * kDamp);
      *slot = flushed(in + combStore[c] * kFeedback);
      combAt[c] = combAt[c] + 1 == combLength[c] ? 0 : combAt[c] + 1;
      sum += delayed;
    }
    float signal = sum;
    for (std::size_t a = 0; a < kAllPasses; ++a) {
      float* slot = passLine[a] + passAt[a];
      const float delayed = *slot;
      *slot = flushed(signal + delayed * kAllPassFeedback);
      passAt[a] = passAt[a] + 1 == passLength[a] ? 0 : passAt[a] + 1;
      signal = delayed - signal;
    }
    out[i] += signal * kWetGain;
  }
  for (std::size_t c = 0; c < kCombs; ++c) {
    side.combAt[c] = combAt[c];
    side.combStore[c] = combStore[c];
  }
  for (std::size_t a = 0; a < kAllPasses; ++a) side.passAt[a] = passAt[a];
}

void Reverb::addTo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                   std::int32_t frames) {
  if (input_.size() < static_cast<std::size_t>(frames)) input_.resize(frames);
  for (std::int32_t i = 0; i < frames; ++i) input_[i] = (inLeft[i] + inRight[i]) * kInputGain;
  run(left_, input_.data(), outLeft, frames);
  run(right_, input_.data(), outRight, frames);
}

}  // namespace quintarello::render
