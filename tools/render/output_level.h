#pragma once
// The renderer's own level control, between the plug-in's mix and the file: a fixed gain in
// decibels (--gain), or a gain found after the whole render so that its peak lands at -1 dBFS
// (--normalize). Normalising keeps the unscaled render in an anonymous temporary file of
// 32-bit floats (8 bytes a frame;
// tmpfile(), so the system removes it however the run ends) and plays it out scaled once the peak
// is known, so its memory stays a few buffers whatever the song's length.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace quintarello::render {

/// -1 dBFS, the peak a normalised render has.
inline constexpr float kNormalizedPeak = 0.891250938f;

class OutputLevel {
 public:
  using Sink = std::function<void(const float* interleaved, std::int64_t frames)>;

  /// `gainDb` scales every sample by 10^(gainDb / 20) (0 leaves them exactly as they are);
  /// `normalize` ignores it. Throws std::runtime_error when the temporary file for
  /// normalising cannot be made.
  OutputLevel(double gainDb, bool normalize, Sink sink);
  ~OutputLevel();
  OutputLevel(const OutputLevel&) = delete;
  OutputLevel& operator=(const OutputLevel&) = delete;

  /// Takes the next frames of the render (interleaved stereo): passes them on scaled, or
  /// when normalising keeps them.
  void write(const float* interleaved, std::int64_t frames);
  /// Called once after the last write: when normalising, works out the gain from the render's
  /// peak (its largest |sample|, NaNs left out) and passes on every kept frame, scaled.
  /// Throws std::runtime_error when the kept frames cannot be read back.
  void finish();

  /// The factor applied to every sample (known after finish() when normalising; 1 for a
  /// silent render, which no gain can lift).
  float factor() const { return factor_; }

 private:
  void pass(const float* interleaved, std::int64_t frames);

  Sink sink_;
  bool normalize_;
  float factor_ = 1.0f;
  float peak_ = 0.0f;  // normalising: of the frames kept so far
  std::FILE* kept_ = nullptr;
  std::vector<float> scaled_;
};

}  // namespace quintarello::render
