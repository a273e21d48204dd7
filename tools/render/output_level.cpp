/*
 * Applies one gain to an interleaved stereo render and hands the result to a sink. With a fixed
 * gain, write() sends each block straight through pass(). When normalising, write() only tracks
 * the peak and appends to a temporary file, so the sink receives nothing until finish() derives
 * the factor and replays the file through the same pass().
 */
#include "tools/render/output_level.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quintarello::render {

namespace {

// Frames read back and scaled at a time when normalising.
constexpr std::size_t kChunkFrames = 8192;

}  // namespace

OutputLevel::OutputLevel(double gainDb, bool normalize, Sink sink)
    : sink_(std::move(sink)), normalize_(normalize) {
  if (normalize_) {
    // Removed by the system when closed, also when the process ends any other way.
    kept_ = std::tmpfile();
    if (kept_ == nullptr) {
      throw std::runtime_error(std::string("--normalize needs a temporary file: ") +
                               std::strerror(errno));
    }
  } else {
    // Decibels of amplitude, hence the 20: -6 dB gives about 0.501. A gain of 0 gives exactly 1,
    // which pass() tests for.
    factor_ = static_cast<float>(std::pow(10.0, gainDb / 20.0));
  }
}

OutputLevel::~OutputLevel() {
  if (kept_ != nullptr) std::fclose(kept_);
}

void OutputLevel::write(const float* interleaved, std::int64_t frames) {
  // A negative count would turn into a huge size_t below.
  if (frames <= 0) return;
  if (!normalize_) {
    pass(interleaved, frames);
    return;
  }
  const auto samples = static_cast<std::size_t>(2 * frames);
  for (std::size_t i = 0; i < samples; ++i) {
    const float magnitude = std::fabs(interleaved[i]);
    if (magnitude > peak_) peak_ = magnitude;  // false for a NaN
  }
  if (std::fwrite(interleaved, sizeof(float), samples, kept_) != samples) {
    throw std::runtime_error(std::string("--normalize cannot keep the render: ") +
                             std::strerror(errno));
  }
}

void OutputLevel::finish() {
  if (!normalize_) return;
  // An infinite peak has no finite gain to bring it down; it is left as it is.
  factor_ = peak_ > 0.0f && std::isfinite(peak_) ? kNormalizedPeak / peak_ : 1.0f;
  // C requires a flush or a reposition between writing and reading one stream; the flush also
  // brings out late write errors.
  if (std::fflush(kept_) != 0 || std::fseek(kept_, 0, SEEK_SET) != 0) {
    throw std::runtime_error(std::string("--normalize cannot read the render back: ") +
                             std::strerror(errno));
  }
  std::vector<float> chunk(2 * kChunkFrames);
  for (;;) {
    const std::size_t samples = std::fread(chunk.data(), sizeof(float), chunk.size(), kept_);
    // fread counts floats, two to a frame: 20000 frames arrive as 16384, 16384 and 7232 floats,
    // passed on as 8192, 8192 and 3616 frames.
    if (samples >= 2) pass(chunk.data(), static_cast<std::int64_t>(samples / 2));
    if (samples < chunk.size()) break;
  }
  // A short read ends the loop both at the end of the file and on an error; only ferror tells them
  // apart.
  if (std::ferror(kept_) != 0) {
    throw std::runtime_error("--normalize cannot read the render back");
  }
}

void OutputLevel::pass(const float* interleaved, std::int64_t frames) {
  if (factor_ == 1.0f) {
    sink_(interleaved, frames);
    return;
  }
  const auto samples = static_cast<std::size_t>(2 * frames);
  // Grows to the largest block seen and is then reused.
  if (scaled_.size() < samples) scaled_.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) scaled_[i] = interleaved[i] * factor_;
  sink_(scaled_.data(), frames);
}

}  // namespace quintarello::render
