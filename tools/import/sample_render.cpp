#include "tools/import/sample_render.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace quintarello::import {

namespace {

// The source frames the player's note would read at its root key: the played part, and for a
// looped zone its loop repeated until `needed` frames are there. Unrolling before resampling
// keeps every seam exactly where the source has it, so no seam needs a crossfade.
std::vector<float> sourceFrames(const SourceSample& s, const WaveRecipe& recipe,
                                std::uint64_t needed, int channel) {
  std::vector<float> out;
  const std::uint64_t frames = s.frameCount();
  const std::uint64_t begin = std::min<std::uint64_t>(recipe.offset, frames);
  auto copy = [&](std::uint64_t from, std::uint64_t to) {
    const float* data = s.frames.data();
    if (s.channels == 1) {
      out.insert(out.end(), data + from, data + to);
    } else {  // one channel of a stereo source sample
      const auto step = static_cast<std::uint64_t>(s.channels);
      for (std::uint64_t f = from; f < to; ++f)
        out.push_back(data[f * step + static_cast<std::uint64_t>(channel)]);
    }
  };
  if (recipe.keepLoop) {
    // To the loop's end, the loop `passes` times more, then the rest; a right sample shorter
    // than its left is made up with silence, so that both channels keep the loop's frames.
    auto span = [&](std::uint64_t from, std::uint64_t to) {
      const std::uint64_t stop = std::min(to, frames);
      if (from < stop) copy(from, stop);
      if (to > std::max(from, stop)) out.resize(out.size() + (to - std::max(from, stop)), 0.0f);
    };
    span(begin, recipe.loopEnd);
    for (std::uint32_t pass = 0; pass < recipe.passes; ++pass)
      span(recipe.loopStart, recipe.loopEnd);
    if (recipe.tail) span(recipe.loopEnd, std::max<std::uint64_t>(frames, recipe.loopEnd));
    return out;
  }
  if (!recipe.looped) {
    const std::uint64_t end =
        recipe.end == 0 ? frames : std::min<std::uint64_t>(recipe.end, frames);
    copy(begin, std::max(begin, end));
    return out;
  }
  copy(begin, recipe.loopEnd);
  while (out.size() < needed) copy(recipe.loopStart, recipe.loopEnd);
  return out;
}

std::vector<float> resample(const std::vector<float>& in, double ratio, std::string& error) {
  if (ratio == 1.0 || in.empty()) return in;
  std::vector<float> out(
      static_cast<std::size_t>(std::ceil(static_cast<double>(in.size()) * ratio)) + 1);
  std::size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_error_t failed = soxr_oneshot(1.0, ratio, 1, in.data(), in.size(), nullptr, out.data(),
                                           out.size(), &done, &io, &quality, nullptr);
  if (failed != nullptr) {
    error = std::string("resampling failed: ") + failed;
    return {};
  }
  out.resize(done);
  return out;
}

// A static two-pole low-pass (the resonant low-pass of SoundFont players: flat to the cutoff,
// Q at it), run over the source at its own rate in 64-bit floats.
void lowPass(std::vector<float>& frames, double cutoffHz, double q, std::uint32_t rate) {
  const double w = 2.0 * M_PI * cutoffHz / rate;
  const double alpha = std::sin(w) / (2.0 * q);
  const double cosine = std::cos(w);
  const double a0 = 1.0 + alpha;
  const double b0 = (1.0 - cosine) / 2.0 / a0, b1 = (1.0 - cosine) / a0, b2 = b0;
  const double a1 = -2.0 * cosine / a0, a2 = (1.0 - alpha) / a0;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  for (float& v : frames) {
    const double x = v;
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    v = static_cast<float>(y);
  }
}

// The envelope's level at output frame f, from its start to the sustain level; the release is
// the player's own.
struct EnvelopeShape {
  double delay, attack, hold, decay, sustainDb;
  double at(double t) const {
    if (t < delay) return 0.0;
    t -= delay;
    if (t < attack) return t / attack;  // attack rises linearly in amplitude
    t -= attack;
    if (t < hold) return 1.0;
    t -= hold;
    // decay falls linearly in decibels, 100 dB over the stated time, down to the sustain level
    const double db = decay > 0.0 ? std::min(sustainDb, 100.0 * t / decay) : sustainDb;
    return std::pow(10.0, -db / 20.0);
  }
};

}  // namespace

bool renderSample(const SourceInstrument& source, const WaveRecipe& recipe, int channels,
                  std::uint32_t rate, double gainDb, std::vector<float>& out, std::string& error) {
  out.clear();
  if (recipe.sample < 0) {  // the silent slot
    out.assign(64 * static_cast<std::size_t>(channels), 0.0f);
    return true;
  }
  const std::uint64_t limit = recipe.maxFrames;
  // Enough source for the unrolled length, and a little for the resampler's filter.
  const std::uint64_t needed =
      limit > 0 ? static_cast<std::uint64_t>(std::ceil(limit / recipe.ratio)) + 256 : 0;
  std::vector<std::vector<float>> lanes;
  for (int c = 0; c < channels; ++c) {
    const bool pair = c == 1 && recipe.rightSample >= 0;
    const SourceSample& s =
        source.samples[static_cast<std::size_t>(pair ? recipe.rightSample : recipe.sample)];
    const int channel = pair ? 0 : std::min(c, s.channels - 1);
    WaveRecipe own = recipe;
    if (c == 1 && recipe.looped &&
        !recipe.keepLoop) {  // a right sample shorter than its left keeps to its own frames
      own.loopEnd =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(recipe.loopEnd, s.frameCount()));
      own.looped = own.loopEnd > own.loopStart;
    }
    std::vector<float> lane = sourceFrames(s, own, needed, channel);
    if (recipe.filterHz > 0.0) lowPass(lane, recipe.filterHz, recipe.filterQ, s.rate);
    lanes.push_back(resample(lane, recipe.ratio, error));
    if (!error.empty()) return false;
    // A kept loop needs all its frames, the resampler's last few included.
    if (recipe.keepLoop && lanes.back().size() < recipe.keptLoopEnd)
      lanes.back().resize(recipe.keptLoopEnd, 0.0f);
  }
  std::size_t frames = lanes[0].size();
  for (const auto& lane : lanes) frames = std::min(frames, lane.size());
  if (limit > 0) frames = std::min<std::size_t>(frames, limit);
  if (recipe.keepLoop && !recipe.tail) frames = recipe.keptLoopEnd;
  const EnvelopeShape shape{recipe.envelope.delay, recipe.envelope.attack, recipe.envelope.hold,
                            recipe.envelope.decay, std::max(0.0, recipe.envelope.sustainDb)};
  // A sample that the envelope silences ends there.
  if (shape.sustainDb >= 96.0 && !recipe.keepLoop) {
    const double silent = shape.delay + shape.attack + shape.hold + shape.decay * 0.96;
    frames = std::min<std::size_t>(frames, static_cast<std::size_t>(silent * rate) + 1);
  }
  frames = std::max<std::size_t>(frames, 1);
  // A sample cut short of its own end fades over its last 10 ms rather than stopping dead.
  const bool cut = !recipe.keepLoop && (recipe.looped || frames < lanes[0].size());
  const std::size_t fade = cut ? std::min<std::size_t>(frames, rate / 100) : 0;
  const double gain = std::pow(10.0, gainDb / 20.0);
  out.resize(frames * static_cast<std::size_t>(channels));
  for (std::size_t f = 0; f < frames; ++f) {
    // A kept loop holds the level the envelope has reached where the loop begins.
    const std::size_t at = recipe.keepLoop ? std::min<std::size_t>(f, recipe.keptLoopStart) : f;
    double level = gain * shape.at(static_cast<double>(at) / rate);
    if (f + fade >= frames && fade > 0)
      level *= static_cast<double>(frames - f) / static_cast<double>(fade + 1);
    for (int c = 0; c < channels; ++c) {
      const float v = f < lanes[static_cast<std::size_t>(c)].size()
                          ? lanes[static_cast<std::size_t>(c)][f]
                          : 0.0f;
      out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          static_cast<float>(v * level);
    }
  }
  return true;
}

std::vector<std::int16_t> ditherTo16Bits(const std::vector<float>& frames, std::uint32_t seed) {
  std::vector<std::int16_t> out(frames.size());
  std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  auto uniform = [&state] {  // xorshift32: the same noise on every system
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 4294967296.0;
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i] == 0.0f) {  // digital silence stays silent
      out[i] = 0;
      continue;
    }
    const double dither = uniform() - uniform();
    const double v = std::floor(static_cast<double>(frames[i]) * 32767.0 + dither + 0.5);
    out[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  return out;
}

}  // namespace quintarello::import
