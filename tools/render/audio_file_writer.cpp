/*
 * Turns interleaved stereo float frames into a WAV or FLAC output. Both ways gather frames before
 * writing: WAV converts them straight into piece_, which starts out holding the header, while FLAC
 * keeps them as floats in pending_ for the encoder. commit() empties whichever is in use,
 * completes the file and leaves closing and renaming to output_. stream_ is borrowed from output_,
 * so commit() and discard() drop it before output_ closes it. Errors while encoding or writing go
 * through fail(), which discards the output and throws.
 */
#include "tools/render/audio_file_writer.h"

#include <sys/types.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "tools/output/wav_header.h"
#include "tools/render/flac_encoder.h"
#include "tools/render/pcm_conversion.h"

namespace quintarello::render {

namespace {

struct FormatName {
  const char* name;
  AudioFormat format;
  const char* description;
};

// One row for each format, as entry() stops at the first match; further spellings of a name belong
// in parseAudioFormat().
constexpr FormatName kFormats[] = {
    {"wav16", AudioFormat::kWav16, "16-bit WAV"},
    {"wav24", AudioFormat::kWav24, "24-bit WAV"},
    {"float", AudioFormat::kWavFloat, "32-bit float WAV"},
    {"flac", AudioFormat::kFlac16, "16-bit FLAC"},
    {"flac24", AudioFormat::kFlac24, "24-bit FLAC"},
};

const FormatName& entry(AudioFormat format) {
  for (const FormatName& f : kFormats) {
    if (f.format == format) return f;
  }
  return kFormats[0];
}

bool isFlac(AudioFormat format) {
  return format == AudioFormat::kFlac16 || format == AudioFormat::kFlac24;
}

// FLAC: frames encoded at once, so that the render's blocks and the tail's single frames become
// a few large writes.
constexpr std::size_t kPendingFrames = 4096;

// WAV: frames converted into one piece of the file before it is written, straight from that
// piece to the system (the stream is unbuffered): few system calls, and no copy on the way.
constexpr std::size_t kWavPieceFrames = 16384;

constexpr std::uint32_t kChannels = 2;

// The FLAC formats would get 4 here, but the callers ask only on the WAV path.
std::uint32_t bytesPerSample(AudioFormat format) {
  return format == AudioFormat::kWav16 ? 2 : format == AudioFormat::kWav24 ? 3 : 4;
}

output::WavFormat wavFormat(AudioFormat format, std::uint32_t sampleRate) {
  output::WavFormat wav;
  wav.channels = kChannels;
  wav.bitsPerSample = 8 * bytesPerSample(format);
  wav.floatSamples = format == AudioFormat::kWavFloat;
  wav.sampleRate = sampleRate;
  return wav;
}

template <typename Sample>
void storeLittleEndian(const Sample* from, std::size_t count, unsigned char* to) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, from, count * sizeof(Sample));
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      using Bits = std::conditional_t<sizeof(Sample) == 2, std::uint16_t, std::uint32_t>;
      // Shifting works on the value, not on its order in memory: the float 1.0, bits 3F800000, is
      // stored as 00 00 80 3F on a big-endian machine too.
      const auto bits = std::bit_cast<Bits>(from[i]);
      for (std::size_t b = 0; b < sizeof(Sample); ++b) {
        to[sizeof(Sample) * i + b] = static_cast<unsigned char>(bits >> (8 * b));
      }
    }
  }
}

}  // namespace

// Names must match exactly, letter case included. When it returns false, `format` keeps its old
// value.
bool parseAudioFormat(const std::string& name, AudioFormat& format) {
  for (const FormatName& f : kFormats) {
    if (name == f.name) {
      format = f.format;
      return true;
    }
  }
  if (name == "wav32f" || name == "wavf") {
    format = AudioFormat::kWavFloat;
    return true;
  }
  return false;
}

// SONG.FLAC gives kFlac16; song.ogg or a bare song falls back to kWav16.
AudioFormat formatForPath(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".flac" ? AudioFormat::kFlac16 : AudioFormat::kWav16;
}

// Only the FLAC and WAV endings can contradict a format: song.raw goes with either kind.
bool extensionContradicts(const std::string& path, AudioFormat format) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension == ".flac") return !isFlac(format);
  if (extension == ".wav" || extension == ".wave") return isFlac(format);
  return false;
}

std::string describe(AudioFormat format) {
  return entry(format).description;
}

// Float WAV stores samples as they come, so values beyond full scale survive; the integer formats
// have no room for them.
bool clips(AudioFormat format) {
  return format != AudioFormat::kWavFloat;
}

namespace {

// FLAC needs libsndfile: found missing before the output is opened (which for a FIFO waits for
// its reader, and for a file makes the temporary one).
const output::OutputTarget& checkedForFormat(const output::OutputTarget& target, AudioFormat format,
                                             std::uint32_t sampleRate) {
  // Called from the initializer of output_, because the constructor's body runs only after the
  // output is open.
  if (isFlac(format)) FlacEncoder::check(target.name, format, sampleRate);
  return target;
}

}  // namespace

AudioFileWriter::AudioFileWriter(const std::string& path, AudioFormat format,
                                 std::uint32_t sampleRate)
    : AudioFileWriter(output::chooseOutput(path, {}), format, sampleRate) {}

AudioFileWriter::AudioFileWriter(const output::OutputTarget& target, AudioFormat format,
                                 std::uint32_t sampleRate)
    : output_(checkedForFormat(target, format, sampleRate),
              isFlac(format) ? output::Buffering::kFull : output::Buffering::kNone),
      format_(format),
      sampleRate_(sampleRate) {
  stream_ = output_.stream();
  if (isFlac(format)) {
    try {
      flac_ = std::make_unique<FlacEncoder>(stream_, format, sampleRate);
    } catch (const std::runtime_error& failure) {
      fail(failure.what());
    }
    pending_.reserve(2 * kPendingFrames);
  } else {
    // Sizes of nothing for now, which commit() puts right where it can go back; on a stream,
    // the sizes of a WAV file of unknown length. It leaves with the first piece.
    const output::WavHeader header(wavFormat(format, sampleRate), 0, output_.seekable());
    piece_.resize(header.size() + kWavPieceFrames * kChannels * bytesPerSample(format));
    std::memcpy(piece_.data(), header.data(), header.size());
    pieceBytes_ = header.size();
  }
}

AudioFileWriter::~AudioFileWriter() {
  discard();
}

void AudioFileWriter::write(const float* interleaved, std::int64_t frames) {
  if (frames <= 0) return;
  if (flac_ != nullptr) {
    pending_.insert(pending_.end(), interleaved, interleaved + 2 * frames);
    // A large block may take pending_ well past 8192 values (4096 frames); it is then encoded
    // whole, with nothing held back.
    if (pending_.size() >= 2 * kPendingFrames) encodePending();
    return;
  }
  const std::size_t frameBytes = kChannels * bytesPerSample(format_);
  const output::WavFormat wav = wavFormat(format_, sampleRate_);
  auto left = static_cast<std::uint64_t>(frames);
  // dataBytes_ includes frames still waiting in piece_, and a call that would pass the limit is
  // refused before any of it is converted. For wav16 the limit is 1073741814 frames, about 6 hours
  // 45 minutes at 44100 Hz, and it holds for streams of unknown length too.
  if (dataBytes_ + left * frameBytes > output::maxWavDataBytes(wav)) {
    fail("longer than a WAV file can hold");
  }
  dataBytes_ += left * frameBytes;
  while (left > 0) {
    std::size_t room = (piece_.size() - pieceBytes_) / frameBytes;
    if (room == 0) {
      writePiece();
      // Later pieces carry no header, so its bytes take frames as well: for wav16 65580 / 4 =
      // 16395 frames, against 16384 in the first piece. For wav24 2 bytes stay unused, which is
      // why the test is for room and not for a full piece.
      room = piece_.size() / frameBytes;
    }
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(room, left));
    convertWav(interleaved, kChannels * take, piece_.data() + pieceBytes_);
    pieceBytes_ += take * frameBytes;
    interleaved += kChannels * take;
    left -= take;
  }
}

void AudioFileWriter::encodePending() {
  if (pending_.empty()) return;
  try {
    flac_->write(pending_.data(), static_cast<std::int64_t>(pending_.size() / 2));
  } catch (const std::runtime_error& failure) {
    fail(failure.what());
  }
  pending_.clear();
}

void AudioFileWriter::convertWav(const float* interleaved, std::size_t samples,
                                 unsigned char* to) const {
  switch (format_) {
    case AudioFormat::kWav16:
      floatToPcm16(interleaved, to, samples);
      break;
    case AudioFormat::kWav24:
      floatToPcm24(interleaved, to, samples);
      break;
    default:
      storeLittleEndian(interleaved, samples, to);
      break;
  }
}

void AudioFileWriter::writePiece() {
  if (pieceBytes_ == 0) return;
  if (std::fwrite(piece_.data(), 1, pieceBytes_, stream_) != pieceBytes_) {
    fail(std::strerror(errno));
  }
  pieceBytes_ = 0;
}

void AudioFileWriter::commit() {
  std::string reason;
  if (flac_ != nullptr) {
    encodePending();
    reason = flac_->finish();
    // The encoder was given stream_, so it is destroyed while the stream is still open.
    flac_.reset();
  } else {
    // Sends the header even when no frame was ever written, so an empty render still becomes a WAV
    // file, with zero data bytes.
    writePiece();
    if (output_.seekable()) {
      // The header's length depends on the format alone, so this one covers the first exactly and
      // leaves the samples behind it untouched.
      const output::WavHeader header(wavFormat(format_, sampleRate_), dataBytes_, true);
      if (::fseeko(stream_, static_cast<off_t>(output_.start()), SEEK_SET) != 0 ||
          std::fwrite(header.data(), 1, header.size(), stream_) != header.size()) {
        reason = std::strerror(errno);
      }
    }
  }
  if (!reason.empty()) fail(reason);
  stream_ = nullptr;
  output_.commit();
}

void AudioFileWriter::fail(const std::string& reason) {
  discard();
  output_.fail(reason);
}

// The encoder goes first, as in commit(). A second call finds nothing left to do, so fail() and
// the destructor may both come here.
void AudioFileWriter::discard() {
  flac_.reset();
  stream_ = nullptr;
  output_.discard();
}

}  // namespace quintarello::render
