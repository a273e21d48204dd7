#include "tools/render/audio_file_writer.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "tools/render/flac_encoder.h"
#include "tools/render/pcm_conversion.h"

namespace quintarello::render {

namespace {

struct FormatName {
  const char* name;
  AudioFormat format;
  const char* description;
};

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

// Frames encoded at once: the render's blocks and the tail's single frames become a few large
// writes.
constexpr std::size_t kPendingFrames = 4096;

constexpr std::uint32_t kChannels = 2;

std::uint32_t bytesPerSample(AudioFormat format) {
  return format == AudioFormat::kWav16 ? 2 : format == AudioFormat::kWav24 ? 3 : 4;
}

// RIFF, fmt and data chunk headers, and for float the fact chunk, whose frame count WAVE
// asks of every format but PCM.
std::size_t wavHeaderBytes(AudioFormat format) {
  return format == AudioFormat::kWavFloat ? 56 : 44;
}

// The RIFF size counts everything after its own 8 bytes in 32 bits.
std::uint64_t maxWavDataBytes(AudioFormat format) {
  return std::numeric_limits<std::uint32_t>::max() - (wavHeaderBytes(format) - 8);
}

class HeaderBytes {
 public:
  void tag(const char (&name)[5]) {
    std::memcpy(bytes_.data() + size_, name, 4);
    size_ += 4;
  }
  void u16(std::uint32_t value) { put(value, 2); }
  void u32(std::uint64_t value) { put(value, 4); }
  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }

 private:
  void put(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) bytes_[size_++] = static_cast<unsigned char>(value >> (8 * i));
  }
  std::array<unsigned char, 56> bytes_{};
  std::size_t size_ = 0;
};

// Sizes that say "as long as the data goes on", for a stream the header cannot be rewritten in.
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;

HeaderBytes wavHeader(AudioFormat format, std::uint32_t sampleRate, std::uint64_t dataBytes,
                      bool knownLength) {
  const std::uint32_t sampleBytes = bytesPerSample(format);
  const std::uint32_t frameBytes = kChannels * sampleBytes;
  HeaderBytes header;
  header.tag("RIFF");
  header.u32(knownLength ? wavHeaderBytes(format) - 8 + dataBytes : kUnknownLength);
  header.tag("WAVE");
  header.tag("fmt ");
  header.u32(16);
  header.u16(format == AudioFormat::kWavFloat ? 3 : 1);  // IEEE float, else integer PCM
  header.u16(kChannels);
  header.u32(sampleRate);
  header.u32(std::uint64_t{sampleRate} * frameBytes);
  header.u16(frameBytes);
  header.u16(8 * sampleBytes);
  if (format == AudioFormat::kWavFloat) {
    header.tag("fact");
    header.u32(4);
    header.u32(knownLength ? dataBytes / frameBytes : kUnknownLength);
  }
  header.tag("data");
  header.u32(knownLength ? dataBytes : kUnknownLength);
  return header;
}

template <typename Sample>
void storeLittleEndian(const Sample* from, std::size_t count, unsigned char* to) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, from, count * sizeof(Sample));
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      using Bits = std::conditional_t<sizeof(Sample) == 2, std::uint16_t, std::uint32_t>;
      const auto bits = std::bit_cast<Bits>(from[i]);
      for (std::size_t b = 0; b < sizeof(Sample); ++b) {
        to[sizeof(Sample) * i + b] = static_cast<unsigned char>(bits >> (8 * b));
      }
    }
  }
}

}  // namespace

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

AudioFormat formatForPath(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".flac" ? AudioFormat::kFlac16 : AudioFormat::kWav16;
}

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

bool clips(AudioFormat format) {
  return format != AudioFormat::kWavFloat;
}

namespace {

// FLAC needs libsndfile: found missing before the output is opened (which for a FIFO waits for
// its reader, and for a file makes the temporary one).
const output::OutputTarget& checkedForFormat(const output::OutputTarget& target, AudioFormat format,
                                             std::uint32_t sampleRate) {
  if (isFlac(format)) FlacEncoder::check(target.name, format, sampleRate);
  return target;
}

}  // namespace

AudioFileWriter::AudioFileWriter(const std::string& path, AudioFormat format,
                                 std::uint32_t sampleRate)
    : AudioFileWriter(output::chooseOutput(path, {}), format, sampleRate) {}

AudioFileWriter::AudioFileWriter(const output::OutputTarget& target, AudioFormat format,
                                 std::uint32_t sampleRate)
    : output_(checkedForFormat(target, format, sampleRate)),
      format_(format),
      sampleRate_(sampleRate) {
  stream_ = output_.stream();
  if (isFlac(format)) {
    try {
      flac_ = std::make_unique<FlacEncoder>(stream_, format, sampleRate);
    } catch (const std::runtime_error& failure) {
      fail(failure.what());
    }
  } else {
    // Sizes of nothing for now, which commit() puts right where it can go back; on a stream,
    // the sizes of a WAV file of unknown length.
    writeWavHeader(output_.seekable());
    if (format == AudioFormat::kWav16) shorts_.resize(2 * kPendingFrames);
    bytes_.resize(2 * kPendingFrames * bytesPerSample(format));
  }
  pending_.reserve(2 * kPendingFrames);
}

AudioFileWriter::~AudioFileWriter() {
  discard();
}

void AudioFileWriter::write(const float* interleaved, std::int64_t frames) {
  if (frames <= 0) return;
  pending_.insert(pending_.end(), interleaved, interleaved + 2 * frames);
  if (pending_.size() >= 2 * kPendingFrames) encodePending();
}

void AudioFileWriter::encodePending() {
  if (pending_.empty()) return;
  if (flac_ != nullptr) {
    try {
      flac_->write(pending_.data(), static_cast<std::int64_t>(pending_.size() / 2));
    } catch (const std::runtime_error& failure) {
      fail(failure.what());
    }
  } else {
    writeWav(pending_.data(), pending_.size());
  }
  pending_.clear();
}

void AudioFileWriter::writeWav(const float* interleaved, std::size_t samples) {
  const std::size_t bytes = samples * bytesPerSample(format_);
  if (dataBytes_ + bytes > maxWavDataBytes(format_)) fail("longer than a WAV file can hold");
  if (bytes_.size() < bytes) bytes_.resize(bytes);
  switch (format_) {
    case AudioFormat::kWav16:
      if (shorts_.size() < samples) shorts_.resize(samples);
      floatToPcm16(interleaved, shorts_.data(), samples);
      storeLittleEndian(shorts_.data(), samples, bytes_.data());
      break;
    case AudioFormat::kWav24:
      floatToPcm24(interleaved, bytes_.data(), samples);
      break;
    default:
      storeLittleEndian(interleaved, samples, bytes_.data());
      break;
  }
  if (std::fwrite(bytes_.data(), 1, bytes, stream_) != bytes) fail(std::strerror(errno));
  dataBytes_ += bytes;
}

void AudioFileWriter::writeWavHeader(bool knownLength) {
  const HeaderBytes header = wavHeader(format_, sampleRate_, dataBytes_, knownLength);
  std::fwrite(header.data(), 1, header.size(), stream_);
}

void AudioFileWriter::commit() {
  encodePending();
  std::string reason;
  if (flac_ != nullptr) {
    reason = flac_->finish();
    flac_.reset();
  } else if (output_.seekable()) {
    if (::fseeko(stream_, static_cast<off_t>(output_.start()), SEEK_SET) != 0) {
      reason = std::strerror(errno);
    } else {
      writeWavHeader(true);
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

void AudioFileWriter::discard() {
  flac_.reset();
  stream_ = nullptr;
  output_.discard();
}

}  // namespace quintarello::render
