#pragma once
// Writes the rendered stereo audio through libsndfile. The audio goes to a temporary file
// beside the destination, which takes the destination's name only on commit(); an abandoned
// writer removes it, so a failed render never leaves a half-written file behind.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quintarello::render {

enum class AudioFormat { kWav16, kWav24, kWavFloat, kFlac16, kFlac24 };

/// Parses a --format name (wav16, wav24, float, flac, flac24). False for anything else.
bool parseAudioFormat(const std::string& name, AudioFormat& format);
/// The format a file name's extension suggests: FLAC 16-bit for .flac, else WAV 16-bit.
AudioFormat formatForPath(const std::string& path);
/// E.g. "16-bit WAV".
std::string describe(AudioFormat format);
/// True for the integer formats, which clip at full scale.
bool clips(AudioFormat format);

class AudioFileWriter {
 public:
  /// Opens a temporary file next to `path`; throws std::runtime_error naming `path` when it
  /// cannot be created.
  AudioFileWriter(const std::string& path, AudioFormat format, std::uint32_t sampleRate);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  /// Appends `frames` interleaved stereo frames. Integer formats clip at full scale. The
  /// frames are collected and encoded in large pieces, so a failure to write may only show
  /// at a later call or at commit().
  void write(const float* interleaved, std::int64_t frames);
  /// Finishes the file and renames it to the destination. Throws on failure (and removes it).
  void commit();

 private:
  void encodePending();
  void discard();

  std::string path_;
  std::string temporaryPath_;
  /// The temporary file; libsndfile writes into it through a large stream buffer rather than
  /// with one system call per few kilobytes.
  std::FILE* stream_ = nullptr;
  std::unique_ptr<char[]> streamBuffer_;
  void* file_ = nullptr;  // SNDFILE* over stream_
  /// Interleaved frames not yet encoded.
  std::vector<float> pending_;
  /// 16-bit WAV: the pending frames converted here (as libsndfile would) and handed over as
  /// shorts, which it only copies.
  bool writesShorts_ = false;
  std::vector<std::int16_t> shorts_;
};

}  // namespace quintarello::render
