#include "tools/render/reverb.h"

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quintarello::render {

namespace {

// Freeverb's tunings, in frames at 44100 Hz.
constexpr int kCombDelays[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllPassDelays[] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr double kTuningRate = 44100.0;

// The settings, measured beside FluidSynth 2.3 with its defaults (room size 0.2, damping 0,
// width 0.5, level 0.9) on single drum and piano notes sent at controller 91's values 40 and
// 127, its render with the reverb against the one without (float output, no dither): the
// reverb there falls by 60 dB in 0.9 to 1.0 s and carries 13.6 to 17.9 dB less energy than
// the dry sound at 40. Feedback 0.8 (Freeverb's room size 0.36) makes these combs fall by
// 60 dB in about a second; no damping, as there, which also leaves each comb a plain delay
// with feedback (no filter state carried from frame to frame), so a run of frames is one loop
// the processor does four frames at a time; width 0.5 as there; the input scaled by
// Freeverb's 0.015, the output by 0.64 to come within a decibel of FluidSynth's level.
constexpr float kFeedback = 0.8f;
constexpr float kInputGain = 0.015f;
constexpr float kAllPassFeedback = 0.5f;
constexpr float kWetGain = 0.64f;
constexpr float kWidth = 0.5f;
// Each side's own output and the other side's, as Freeverb's width mixes them.
constexpr float kWetOwn = kWetGain * (kWidth / 2.0f + 0.5f);
constexpr float kWetOther = kWetGain * ((1.0f - kWidth) / 2.0f);

float flushed(float value) {
  return std::fabs(value) < kReverbFloor ? 0.0f : value;
}

std::size_t scaled(int delay, std::uint32_t sampleRate) {
  const double frames = std::round(delay * (static_cast<double>(sampleRate) / kTuningRate));
  return static_cast<std::size_t>(std::max(1.0, frames));
}

#ifdef __SSE2__
__m128 flushed(__m128 value) {
  const __m128 magnitude = _mm_and_ps(value, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
  return _mm_andnot_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(kReverbFloor)), value);
}

bool anyBitSet(__m128 bits) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(bits), _mm_setzero_si128())) != 0xFFFF;
}
#endif

// The frames of one comb between two of its wraps: no frame reads what another writes, as the
// run is never longer than the line. line[k] becomes flushed(in[k] + line[k] * feedback), and
// what it held is added to sum[k]. True when a value other than zero was written.
bool combRun(float* line, const float* in, float* sum, std::size_t frames) {
  std::size_t k = 0;
  bool written = false;
#ifdef __SSE2__
  const __m128 feedback = _mm_set1_ps(kFeedback);
  __m128 bits = _mm_setzero_ps();
  for (; k + 4 <= frames; k += 4) {
    const __m128 delayed = _mm_loadu_ps(line + k);
    const __m128 value = flushed(_mm_add_ps(_mm_loadu_ps(in + k), _mm_mul_ps(delayed, feedback)));
    _mm_storeu_ps(line + k, value);
    _mm_storeu_ps(sum + k, _mm_add_ps(_mm_loadu_ps(sum + k), delayed));
    bits = _mm_or_ps(bits, value);
  }
  written = anyBitSet(bits);
#endif
  for (; k < frames; ++k) {
    const float delayed = line[k];
    line[k] = flushed(in[k] + delayed * kFeedback);
    sum[k] += delayed;
    written = written || line[k] != 0.0f;
  }
  return written;
}

// One all-pass over such a run, in place on signal: line[k] becomes
// flushed(signal[k] + line[k] * 0.5), and signal[k] what the line held less signal[k].
bool allPassRun(float* line, float* signal, std::size_t frames) {
  std::size_t k = 0;
  bool written = false;
#ifdef __SSE2__
  const __m128 feedback = _mm_set1_ps(kAllPassFeedback);
  __m128 bits = _mm_setzero_ps();
  for (; k + 4 <= frames; k += 4) {
    const __m128 delayed = _mm_loadu_ps(line + k);
    const __m128 in = _mm_loadu_ps(signal + k);
    const __m128 value = flushed(_mm_add_ps(in, _mm_mul_ps(delayed, feedback)));
    _mm_storeu_ps(line + k, value);
    _mm_storeu_ps(signal + k, _mm_sub_ps(delayed, in));
    bits = _mm_or_ps(bits, value);
  }
  written = anyBitSet(bits);
#endif
  for (; k < frames; ++k) {
    const float delayed = line[k];
    const float in = signal[k];
    line[k] = flushed(in + delayed * kAllPassFeedback);
    signal[k] = delayed - in;
    written = written || line[k] != 0.0f;
  }
  return written;
}

// input[i] = (left[i] + right[i]) * the input gain; true when any of them is not zero.
bool takeInput(const float* left, const float* right, float* input, std::size_t frames) {
  std::size_t i = 0;
  bool fed = false;
#ifdef __SSE2__
  const __m128 gain = _mm_set1_ps(kInputGain);
  __m128 bits = _mm_setzero_ps();
  for (; i + 4 <= frames; i += 4) {
    const __m128 value =
        _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(left + i), _mm_loadu_ps(right + i)), gain);
    _mm_storeu_ps(input + i, value);
    // A -0 is fed as much as a +0: neither leaves a value in the lines.
    bits = _mm_or_ps(bits, _mm_andnot_ps(_mm_set1_ps(-0.0f), value));
  }
  fed = anyBitSet(bits);
#endif
  for (; i < frames; ++i) {
    input[i] = (left[i] + right[i]) * kInputGain;
    fed = fed || input[i] != 0.0f;
  }
  return fed;
}

// Each side's output with its own at the width's share and the other's at the rest, added.
void addWidened(const float* left, const float* right, float* outLeft, float* outRight,
                std::size_t frames) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128 own = _mm_set1_ps(kWetOwn);
  const __m128 other = _mm_set1_ps(kWetOther);
  for (; i + 4 <= frames; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i);
    const __m128 r = _mm_loadu_ps(right + i);
    _mm_storeu_ps(outLeft + i, _mm_add_ps(_mm_loadu_ps(outLeft + i),
                                          _mm_add_ps(_mm_mul_ps(l, own), _mm_mul_ps(r, other))));
    _mm_storeu_ps(outRight + i, _mm_add_ps(_mm_loadu_ps(outRight + i),
                                           _mm_add_ps(_mm_mul_ps(r, own), _mm_mul_ps(l, other))));
  }
#endif
  for (; i < frames; ++i) {
    outLeft[i] += left[i] * kWetOwn + right[i] * kWetOther;
    outRight[i] += right[i] * kWetOwn + left[i] * kWetOther;
  }
}

// Calls run(line + at, offset, count) for each stretch of `frames` between the line's wraps,
// and moves the line on by `frames`.
template <typename Run>
void eachStretch(float* memory, const std::size_t begin, const std::size_t length, std::size_t& at,
                 std::int32_t frames, const Run& run) {
  std::size_t done = 0;
  const auto total = static_cast<std::size_t>(frames);
  while (done < total) {
    const std::size_t count = std::min(total - done, length - at);
    run(memory + begin + at, done, count);
    done += count;
    at = at + count == length ? 0 : at + count;
  }
}

}  // namespace

Reverb::Reverb(std::uint32_t sampleRate) {
  makeSide(left_, 0, sampleRate);
  makeSide(right_, kStereoSpread, sampleRate);
  for (const Side* side : {&left_, &right_}) {
    for (const Line& line : side->combs) longestLine_ = std::max(longestLine_, line.length);
    for (const Line& line : side->passes) longestLine_ = std::max(longestLine_, line.length);
  }
  quietFrames_ = static_cast<std::int64_t>(longestLine_);
}

void Reverb::makeSide(Side& side, int spread, std::uint32_t sampleRate) {
  std::size_t total = 0;
  for (std::size_t c = 0; c < kCombs; ++c) {
    side.combs[c].begin = total;
    side.combs[c].length = scaled(kCombDelays[c] + spread, sampleRate);
    total += side.combs[c].length;
  }
  for (std::size_t a = 0; a < kAllPasses; ++a) {
    side.passes[a].begin = total;
    side.passes[a].length = scaled(kAllPassDelays[a] + spread, sampleRate);
    total += side.passes[a].length;
  }
  side.memory.assign(total, 0.0f);
}

// Filter by filter over the block: each frame's comb outputs are summed in comb order from
// zero and then pass the all-passes in order, the same operations as frame by frame.
bool Reverb::run(Side& side, std::int32_t frames) {
  float* memory = side.memory.data();
  float* sum = side.output.data();
  std::fill_n(sum, frames, 0.0f);
  bool written = false;
  for (Line& comb : side.combs) {
    eachStretch(memory, comb.begin, comb.length, comb.at, frames,
                [&](float* line, std::size_t offset, std::size_t count) {
                  written = combRun(line, input_.data() + offset, sum + offset, count) || written;
                });
  }
  for (Line& pass : side.passes) {
    eachStretch(memory, pass.begin, pass.length, pass.at, frames,
                [&](float* line, std::size_t offset, std::size_t count) {
                  written = allPassRun(line, sum + offset, count) || written;
                });
  }
  return written;
}

void Reverb::addTo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                   std::int32_t frames) {
  if (frames <= 0) return;
  const auto count = static_cast<std::size_t>(frames);
  if (input_.size() < count) {
    input_.resize(count);
    left_.output.resize(count);
    right_.output.resize(count);
  }
  const bool fed = takeInput(inLeft, inRight, input_.data(), count);
  if (!fed && quietFrames_ >= static_cast<std::int64_t>(longestLine_)) {
    // Every line holds zeros and nothing comes in: the lines would stay zeros and the output
    // be zeros. They only move on, so that the state is the one running would leave.
    for (Side* side : {&left_, &right_}) {
      for (Line& line : side->combs) line.at = (line.at + count) % line.length;
      for (Line& line : side->passes) line.at = (line.at + count) % line.length;
    }
    return;
  }
  // Both sides run whatever the first one wrote.
  const bool leftWritten = run(left_, frames);
  const bool rightWritten = run(right_, frames);
  const bool written = leftWritten || rightWritten;
  quietFrames_ = written ? 0 : quietFrames_ + frames;
  addWidened(left_.output.data(), right_.output.data(), outLeft, outRight, count);
}

}  // namespace quintarello::render
