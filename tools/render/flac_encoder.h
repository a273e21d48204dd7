#pragma once
// FLAC output, encoded by libsndfile, which is loaded the first time a FLAC file is written
// (through LoadableModule) and found through the few functions used here.

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/render/audio_file_writer.h"

namespace quintarello::render {

class FlacEncoder {
 public:
  /// Loads libsndfile if it is not yet and checks that it can write `format` (kFlac16 or
  /// kFlac24) at `sampleRate`. Throws std::runtime_error: "cannot write PATH: ..." naming the
  /// library when it cannot be loaded or lacks a function, else "cannot write 16-bit FLAC at
  /// N Hz".
  static void check(const std::string& path, AudioFormat format, std::uint32_t sampleRate);

  /// Starts a stereo FLAC stream on `stream`, which must outlive the encoder, at its current
  /// position; integer samples clip at full scale. Call check() first. Throws
  /// std::runtime_error with libsndfile's reason.
  FlacEncoder(std::FILE* stream, AudioFormat format, std::uint32_t sampleRate);
  /// Abandons the stream unless finish() was called.
  ~FlacEncoder();
  FlacEncoder(const FlacEncoder&) = delete;
  FlacEncoder& operator=(const FlacEncoder&) = delete;

  /// Encodes `frames` interleaved stereo frames. Throws std::runtime_error with the reason
  /// (the system's, when the stream failed).
  void write(const float* interleaved, std::int64_t frames);
  /// Finishes the stream; the reason it could not, or "" when it did. The stream itself is
  /// left to the caller to flush and close.
  std::string finish();

 private:
  std::FILE* stream_;
  void* file_ = nullptr;  // SNDFILE* over stream_
};

}  // namespace quintarello::render
