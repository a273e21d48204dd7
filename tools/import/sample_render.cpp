#include "tools/import/sample_render.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace quintarello::import {

namespace {

// The source frames the player's note would read at its root key, handed out in pieces: the
// played part, and for a looped zone its loop repeated until `needed` frames are there.
// Unrolling before resampling keeps every seam exactly where the source has it, so no seam
// needs a crossfade; handing it out in pieces keeps the unrolled copy out of memory.
class SourceFrames {
 public:
  SourceFrames(const SourceSample& s, const WaveRecipe& recipe, std::uint64_t needed, int channel)
      : sample_(s), channel_(static_cast<std::uint64_t>(channel)) {
    const std::uint64_t frames = s.frameCount();
    const std::uint64_t begin = std::min<std::uint64_t>(recipe.offset, frames);
    if (!recipe.looped) {
      const std::uint64_t end =
          recipe.end == 0 ? frames : std::min<std::uint64_t>(recipe.end, frames);
      at_ = begin;
      end_ = std::max(begin, end);
      total_ = end_ - at_;
      return;
    }
    const std::uint64_t loopEnd = std::min<std::uint64_t>(recipe.loopEnd, frames);
    loopStart_ = std::min<std::uint64_t>(recipe.loopStart, loopEnd);
    at_ = begin;
    end_ = std::max(begin, loopEnd);
    total_ = end_ - at_;
    const std::uint64_t loop = loopEnd - loopStart_;
    // Whole loops until `needed` frames are there.
    if (loop > 0 && total_ < needed) repeats_ = (needed - total_ + loop - 1) / loop;
    total_ += repeats_ * loop;
  }

  /// Every frame it hands out.
  std::uint64_t total() const { return total_; }

  /// Copies the next frames, at most `count`, to `out`; how many (0 at the end).
  std::size_t next(float* out, std::size_t count) {
    if (at_ == end_ && repeats_ > 0) {
      --repeats_;
      at_ = loopStart_;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - at_));
    const float* data = sample_.frames.data();
    const auto step = static_cast<std::uint64_t>(sample_.channels);
    for (std::size_t i = 0; i < n; ++i) out[i] = data[(at_ + i) * step + channel_];
    at_ += n;
    return n;
  }

 private:
  const SourceSample& sample_;
  std::uint64_t channel_;
  std::uint64_t at_ = 0, end_ = 0;  // the part being handed out
  std::uint64_t loopStart_ = 0;
  std::uint64_t repeats_ = 0;  // loops still to come after it
  std::uint64_t total_ = 0;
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
  const std::uint64_t keep = limit > 0 ? limit : UINT64_MAX;
  std::vector<Lane> lanes(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    const bool pair = c == 1 && recipe.rightSample >= 0;
    const SourceSample& s =
        source.samples[static_cast<std::size_t>(pair ? recipe.rightSample : recipe.sample)];
    const int channel = pair ? 0 : std::min(c, s.channels - 1);
    WaveRecipe own = recipe;
    if (c == 1 && recipe.looped) {  // a right sample shorter than its left keeps to its own frames
      own.loopEnd =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(recipe.loopEnd, s.frameCount()));
      own.looped = own.loopEnd > own.loopStart;
    }
    SourceFrames in(s, own, needed, channel);
    if (!resample(in, recipe.ratio, keep, lanes[static_cast<std::size_t>(c)], error)) return false;
  }
  std::size_t frames = static_cast<std::size_t>(lanes[0].produced);
  for (const Lane& lane : lanes) frames = std::min<std::size_t>(frames, lane.produced);
  if (limit > 0) frames = std::min<std::size_t>(frames, limit);
  const EnvelopeShape shape{recipe.envelope.delay, recipe.envelope.attack, recipe.envelope.hold,
                            recipe.envelope.decay, std::max(0.0, recipe.envelope.sustainDb)};
  // A sample that the envelope silences ends there.
  if (shape.sustainDb >= 96.0) {
    const double silent = shape.delay + shape.attack + shape.hold + shape.decay * 0.96;
    frames = std::min<std::size_t>(frames, static_cast<std::size_t>(silent * rate) + 1);
  }
  frames = std::max<std::size_t>(frames, 1);
  // A sample cut short of its own end fades over its last 10 ms rather than stopping dead.
  const bool cut = recipe.looped || frames < lanes[0].produced;
  const std::size_t fade = cut ? std::min<std::size_t>(frames, rate / 100) : 0;
  const double gain = std::pow(10.0, gainDb / 20.0);
  out.resize(frames * static_cast<std::size_t>(channels));
  for (std::size_t f = 0; f < frames; ++f) {
    double level = gain * shape.at(static_cast<double>(f) / rate);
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
