#pragma once
// Writes the rendered stereo audio. The audio goes to a temporary file beside the
// destination, which takes the destination's name only on commit(); an abandoned writer
// removes it, so a failed render never leaves a half-written file behind.
//
// WAV files are written here, byte for byte as libsndfile wrote them with clipping on: a
// 44-byte header (RIFF, a 16-byte fmt chunk, data) and little-endian interleaved samples, the
// integer formats converted as pcm_conversion.h says. A float file has a fact chunk (the
// frame count) before its data, as WAVE wants of formats other than PCM, but no peak chunk;
// its samples are the floats as given. FLAC goes through libsndfile, loaded only for it (see
// flac_encoder.h).

#include <cstddef>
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

class FlacEncoder;

class AudioFileWriter {
 public:
  /// Opens a temporary file next to `path`; throws std::runtime_error naming `path` when it
  /// cannot be created, or for FLAC when libsndfile cannot be loaded (naming the library).
  AudioFileWriter(const std::string& path, AudioFormat format, std::uint32_t sampleRate);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  /// Appends `frames` interleaved stereo frames. Integer formats clip at full scale. The
  /// frames are collected and encoded in large pieces, so a failure to write may only show
  /// at a later call or at commit(). Throws std::runtime_error naming the destination, also
  /// when a WAV file would pass the 4 GiB its sizes can describe.
  void write(const float* interleaved, std::int64_t frames);
  /// Finishes the file and renames it to the destination. Throws on failure (and removes it).
  void commit();

 private:
  void encodePending();
  void writeWav(const float* interleaved, std::size_t samples);
  void writeWavHeader();
  [[noreturn]] void fail(const std::string& reason);
  void discard();

  std::string path_;
  std::string temporaryPath_;
  AudioFormat format_;
  std::uint32_t sampleRate_;
  /// The temporary file, written through a large stream buffer rather than with one system
  /// call per few kilobytes.
  std::FILE* stream_ = nullptr;
  std::unique_ptr<char[]> streamBuffer_;
  /// FLAC only.
  std::unique_ptr<FlacEncoder> flac_;
  /// Interleaved frames not yet encoded.
  std::vector<float> pending_;
  /// WAV: the pending frames as the file holds them.
  std::vector<std::int16_t> shorts_;
  std::vector<unsigned char> bytes_;
  /// WAV: bytes of samples written so far.
  std::uint64_t dataBytes_ = 0;
};

}  // namespace quintarello::render
