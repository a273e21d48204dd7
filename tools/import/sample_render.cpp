#include "tools/import/sample_render.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace quintarello::import {

namespace {

// A static two-pole low-pass (the resonant low-pass of SoundFont players: flat to the cutoff,
// Q at it), run over the source at its own rate in 64-bit floats, piece by piece: its state
// carries over from one piece to the next, so the pieces filter as the whole would.
class LowPass {
 public:
  LowPass(double cutoffHz, double q, std::uint32_t rate) {
    const double w = 2.0 * M_PI * cutoffHz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double cosine = std::cos(w);
    const double a0 = 1.0 + alpha;
    b0_ = (1.0 - cosine) / 2.0 / a0;
    b1_ = (1.0 - cosine) / a0;
    b2_ = b0_;
    a1_ = -2.0 * cosine / a0;
    a2_ = (1.0 - alpha) / a0;
  }

  void run(float* frames, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const double x = frames[i];
      const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
      x2_ = x1_;
      x1_ = x;
      y2_ = y1_;
      y1_ = y;
      frames[i] = static_cast<float>(y);
    }
  }

 private:
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

// The source frames the player's note would read at its root key, handed out in pieces: the
// played part, and for a looped zone its loop repeated until `needed` frames are there (or, for
// a loop the set keeps, repeated `passes` times and followed by the rest). Unrolling before
// resampling keeps every seam exactly where the source has it, so no seam needs a crossfade;
// handing it out in pieces keeps the unrolled copy out of memory. Frames past the sample's end
// (a right sample shorter than its left, in a kept loop) are silence.
class SourceFrames {
 public:
  SourceFrames(const SourceSample& s, const WaveRecipe& recipe, std::uint64_t needed, int channel)
      : sample_(s), channel_(static_cast<std::uint64_t>(channel)) {
    const std::uint64_t frames = s.frameCount();
    const std::uint64_t begin = std::min<std::uint64_t>(recipe.offset, frames);
    if (recipe.filterHz > 0.0) filter_.emplace(recipe.filterHz, recipe.filterQ, s.rate);
    if (recipe.keepLoop) {
      add(begin, recipe.loopEnd);
      for (std::uint32_t pass = 0; pass < recipe.passes; ++pass)
        add(recipe.loopStart, recipe.loopEnd);
      if (recipe.tail) add(recipe.loopEnd, std::max<std::uint64_t>(frames, recipe.loopEnd));
      return;
    }
    if (!recipe.looped) {
      const std::uint64_t end =
          recipe.end == 0 ? frames : std::min<std::uint64_t>(recipe.end, frames);
      add(begin, std::max(begin, end));
      return;
    }
    const std::uint64_t loopEnd = std::min<std::uint64_t>(recipe.loopEnd, frames);
    const std::uint64_t loopStart = std::min<std::uint64_t>(recipe.loopStart, loopEnd);
    add(begin, std::max(begin, loopEnd));
    const std::uint64_t loop = loopEnd - loopStart;
    // Whole loops until `needed` frames are there.
    if (loop > 0 && total_ < needed) {
      repeatFrom_ = loopStart;
      repeatTo_ = loopEnd;
      repeats_ = (needed - total_ + loop - 1) / loop;
      total_ += repeats_ * loop;
    }
  }

  /// Every frame it hands out.
  std::uint64_t total() const { return total_; }

  /// Copies the next frames, at most `count`, to `out`; how many (0 at the end).
  std::size_t next(float* out, std::size_t count) {
    while (span_ < spans_.size() && spans_[span_].at == spans_[span_].to) ++span_;
    if (span_ == spans_.size()) {
      if (repeats_ == 0) return 0;
      --repeats_;
      spans_.assign(1, {repeatFrom_, repeatTo_});
      span_ = 0;
    }
    Span& part = spans_[span_];
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, part.to - part.at));
    const float* data = sample_.frames.data();
    const std::uint64_t frames = sample_.frameCount();
    const auto step = static_cast<std::uint64_t>(sample_.channels);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t f = part.at + i;
      out[i] = f < frames ? data[f * step + channel_] : 0.0f;
    }
    part.at += n;
    if (filter_) filter_->run(out, n);
    return n;
  }

 private:
  struct Span {
    std::uint64_t at, to;
  };
  void add(std::uint64_t from, std::uint64_t to) {
    if (to <= from) return;
    spans_.push_back({from, to});
    total_ += to - from;
  }

  const SourceSample& sample_;
  std::uint64_t channel_;
  std::vector<Span> spans_;  // the parts still to hand out, in order
  std::size_t span_ = 0;
  std::uint64_t repeatFrom_ = 0, repeatTo_ = 0;  // the loop repeated after them
  std::uint64_t repeats_ = 0;                    // loops still to come
  std::uint64_t total_ = 0;
  std::optional<LowPass> filter_;
};

// One channel of the wave: its first frames, at most `keep` + 1 of them (one more than is
// kept tells that the wave was cut), and how many the resampler made in all up to that.
struct Lane {
  std::vector<float> values;
  std::uint64_t produced = 0;
};

constexpr std::size_t kPieceFrames = 16384;

// Resamples by `ratio` in pieces (libsoxr's stream): memory follows the output, not the input.
// The output is what one call over the whole input gives, at most ceil(input * ratio) + 1.
bool resample(SourceFrames& in, double ratio, std::uint64_t keep, Lane& lane, std::string& error) {
  const std::uint64_t total = in.total();
  if (total == 0) return true;
  const std::uint64_t cap =
      ratio == 1.0 ? total
                   : static_cast<std::uint64_t>(std::ceil(static_cast<double>(total) * ratio)) + 1;
  const std::uint64_t wanted = std::min(cap, keep == UINT64_MAX ? cap : keep + 1);
  lane.values.reserve(static_cast<std::size_t>(wanted));
  std::vector<float> piece(kPieceFrames);
  if (ratio == 1.0) {
    while (lane.values.size() < wanted) {
      const std::size_t got =
          in.next(piece.data(), std::min<std::uint64_t>(kPieceFrames, wanted - lane.values.size()));
      lane.values.insert(lane.values.end(), piece.begin(), piece.begin() + got);
    }
    lane.produced = lane.values.size();
    return true;
  }
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_error_t failed = nullptr;
  const std::unique_ptr<soxr, void (*)(soxr_t)> stream(
      soxr_create(1.0, ratio, 1, &failed, &io, &quality, nullptr), soxr_delete);
  if (failed != nullptr || stream == nullptr) {
    error = std::string("resampling failed: ") + (failed != nullptr ? failed : "no resampler");
    return false;
  }
  std::vector<float> made(kPieceFrames);
  std::size_t pending = 0, from = 0;  // input in `piece` not yet taken
  bool ended = false;
  while (lane.produced < wanted) {
    if (pending == 0 && !ended) {
      pending = in.next(piece.data(), kPieceFrames);
      from = 0;
      ended = pending == 0;
    }
    std::size_t used = 0, done = 0;
    failed = soxr_process(stream.get(), ended ? nullptr : piece.data() + from, pending, &used,
                          made.data(), made.size(), &done);
    if (failed != nullptr) {
      error = std::string("resampling failed: ") + failed;
      return false;
    }
    from += used;
    pending -= used;
    const std::size_t taken =
        static_cast<std::size_t>(std::min<std::uint64_t>(done, wanted - lane.produced));
    lane.values.insert(lane.values.end(), made.begin(), made.begin() + taken);
    lane.produced += taken;
    if (ended && done == 0) break;
  }
  return true;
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
  // One past the kept length is enough to tell a cut wave from a whole one.
  // A kept loop keeps every frame up to its end.
  const std::uint64_t keep = limit > 0 && !recipe.keepLoop ? limit : UINT64_MAX;
  std::vector<Lane> lanes(static_cast<std::size_t>(channels));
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
    SourceFrames in(s, own, needed, channel);
    Lane& lane = lanes[static_cast<std::size_t>(c)];
    if (!resample(in, recipe.ratio, keep, lane, error)) return false;
    // A kept loop needs all its frames, the resampler's last few included.
    if (recipe.keepLoop && lane.values.size() < recipe.keptLoopEnd) {
      lane.values.resize(recipe.keptLoopEnd, 0.0f);
      lane.produced = std::max<std::uint64_t>(lane.produced, recipe.keptLoopEnd);
    }
  }
  std::size_t frames = static_cast<std::size_t>(lanes[0].produced);
  for (const Lane& lane : lanes) frames = std::min<std::size_t>(frames, lane.produced);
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
  const bool cut = !recipe.keepLoop && (recipe.looped || frames < lanes[0].produced);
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
      const std::vector<float>& lane = lanes[static_cast<std::size_t>(c)].values;
      const float v = f < lane.size() ? lane[f] : 0.0f;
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
