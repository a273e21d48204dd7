#pragma once
// Writes the rendered stereo audio to an output chosen by chooseOutput (output_target.h): a
// file goes to a temporary file beside it, which takes its name only on commit(), and an
// abandoned writer removes it, so a failed render never leaves a half-written file behind; a
// device, a FIFO or standard output is written as the audio comes.
//
// WAV files are written here, byte for byte as libsndfile wrote them with clipping on: a
// 44-byte header (RIFF, a 16-byte fmt chunk, data) and little-endian interleaved samples, the
// integer formats converted as pcm_conversion.h says. A float file has a fact chunk (the
// frame count) before its data, as WAVE wants of formats other than PCM, but no peak chunk;
// its samples are the floats as given. Where the output cannot be rewound (a pipe, a device),
// the header's sizes are the "unknown length" 0xFFFFFFFF that readers of streamed WAV take
// as "up to the end of the data". FLAC goes through libsndfile, loaded only for it (see
// flac_encoder.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/output/output_file.h"

namespace quintarello::render {

enum class AudioFormat { kWav16, kWav24, kWavFloat, kFlac16, kFlac24 };

/// Parses a --format name (wav16, wav24, float, flac, flac24). False for anything else.
bool parseAudioFormat(const std::string& name, AudioFormat& format);
/// The format a file name's extension suggests: FLAC 16-bit for .flac, else WAV 16-bit.
AudioFormat formatForPath(const std::string& path);
/// True when `path`'s extension names a kind of file (.wav, .wave, .flac) other than
/// `format` writes; other extensions, or none, contradict nothing.
bool extensionContradicts(const std::string& path, AudioFormat format);
/// E.g. "16-bit WAV".
std::string describe(AudioFormat format);
/// True for the integer formats, which clip at full scale.
bool clips(AudioFormat format);

class FlacEncoder;

class AudioFileWriter {
 public:
  /// Opens the output; throws std::runtime_error naming it when it is refused or cannot be
  /// opened, or for FLAC when libsndfile cannot be loaded (naming the library).
  AudioFileWriter(const output::OutputTarget& target, AudioFormat format, std::uint32_t sampleRate);
  /// The same for chooseOutput(path) with no inputs to keep clear of.
  AudioFileWriter(const std::string& path, AudioFormat format, std::uint32_t sampleRate);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  /// Appends `frames` interleaved stereo frames. Integer formats clip at full scale. The
  /// frames are collected and encoded in large pieces, so a failure to write may only show
  /// at a later call or at commit(). Throws std::runtime_error naming the destination, also
  /// when a WAV file would pass the 4 GiB its sizes can describe.
  void write(const float* interleaved, std::int64_t frames);
  /// Finishes the file and renames it to the destination (a stream is flushed and closed).
  /// Throws on failure (and removes a file's temporary file).
  void commit();

 private:
  void encodePending();
  /// `samples` values as the file holds them, into `to`.
  void convertWav(const float* interleaved, std::size_t samples, unsigned char* to) const;
  /// Writes out the piece collected so far.
  void writePiece();
  [[noreturn]] void fail(const std::string& reason);
  void discard();

  output::OutputFile output_;
  AudioFormat format_;
  std::uint32_t sampleRate_;
  /// The output's stream: fully buffered for FLAC, unbuffered for WAV, which writes its own
  /// large pieces.
  std::FILE* stream_ = nullptr;
  /// FLAC only.
  std::unique_ptr<FlacEncoder> flac_;
  /// FLAC: interleaved frames not yet encoded.
  std::vector<float> pending_;
  /// WAV: the next piece of the file, as the file holds it, and its bytes filled so far.
  std::vector<unsigned char> piece_;
  std::size_t pieceBytes_ = 0;
  /// WAV: bytes of samples taken so far.
  std::uint64_t dataBytes_ = 0;
};

}  // namespace quintarello::render
