#include "tools/render/audio_file_writer.h"

#include <sndfile.h>

#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tools/render/pcm16_conversion.h"
#include "tools/render/replace_file.h"

namespace quintarello::render {

namespace {

struct FormatName {
  const char* name;
  AudioFormat format;
  int sndfileFormat;
  const char* description;
};

constexpr FormatName kFormats[] = {
    {"wav16", AudioFormat::kWav16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "16-bit WAV"},
    {"wav24", AudioFormat::kWav24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "24-bit WAV"},
    {"float", AudioFormat::kWavFloat, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "32-bit float WAV"},
    {"flac", AudioFormat::kFlac16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "16-bit FLAC"},
    {"flac24", AudioFormat::kFlac24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "24-bit FLAC"},
};

const FormatName& entry(AudioFormat format) {
  for (const FormatName& f : kFormats) {
    if (f.format == format) return f;
  }
  return kFormats[0];
}

SNDFILE* handle(void* file) { return static_cast<SNDFILE*>(file); }

// Frames handed to libsndfile at once, and the stream buffer below it: the render's blocks
// and the tail's single frames become a few large writes.
constexpr std::size_t kPendingFrames = 4096;
constexpr std::size_t kStreamBufferBytes = 64 << 10;

std::FILE* stream(void* user) { return static_cast<std::FILE*>(user); }

sf_count_t streamLength(void* user) {
  std::FILE* file = stream(user);
  const off_t here = ::ftello(file);
  if (here < 0 || ::fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ::ftello(file);
  ::fseeko(file, here, SEEK_SET);
  return end;
}

sf_count_t streamSeek(sf_count_t offset, int whence, void* user) {
  if (::fseeko(stream(user), static_cast<off_t>(offset), whence) != 0) return -1;
  return ::ftello(stream(user));
}

sf_count_t streamRead(void* buffer, sf_count_t count, void* user) {
  return static_cast<sf_count_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), stream(user)));
}

sf_count_t streamWrite(const void* buffer, sf_count_t count, void* user) {
  return static_cast<sf_count_t>(
      std::fwrite(buffer, 1, static_cast<std::size_t>(count), stream(user)));
}

sf_count_t streamTell(void* user) { return ::ftello(stream(user)); }

SF_VIRTUAL_IO streamIo{streamLength, streamSeek, streamRead, streamWrite, streamTell};

std::string temporaryNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path target(path);
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF;
  std::string name(".");
  name += target.filename().string();
  name += ".partial-";
  name += std::to_string(stamp);
  name += '-';
  name += std::to_string(counter++);
  return (target.parent_path() / name).string();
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

std::string describe(AudioFormat format) { return entry(format).description; }

bool clips(AudioFormat format) { return format != AudioFormat::kWavFloat; }

AudioFileWriter::AudioFileWriter(const std::string& path, AudioFormat format,
                                 std::uint32_t sampleRate)
    : path_(path), temporaryPath_(temporaryNameFor(path)) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw std::runtime_error("cannot write " + path + ": it is a directory");
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRate);
  info.channels = 2;
  info.format = entry(format).sndfileFormat;
  if (!sf_format_check(&info)) {
    throw std::runtime_error("cannot write " + describe(format) + " at " +
                             std::to_string(sampleRate) + " Hz");
  }
  stream_ = std::fopen(temporaryPath_.c_str(), "w+b");
  if (stream_ == nullptr) {
    std::string reason = std::strerror(errno);
    temporaryPath_.clear();
    throw std::runtime_error("cannot write " + path + ": " + reason);
  }
  streamBuffer_ = std::make_unique<char[]>(kStreamBufferBytes);
  std::setvbuf(stream_, streamBuffer_.get(), _IOFBF, kStreamBufferBytes);
  SNDFILE* file = sf_open_virtual(&streamIo, SFM_WRITE, &info, stream_);
  if (file == nullptr) {
    std::string reason = sf_strerror(nullptr);
    discard();
    throw std::runtime_error("cannot write " + path + ": " + reason);
  }
  if (clips(format)) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  file_ = file;
  pending_.reserve(2 * kPendingFrames);
  writesShorts_ = format == AudioFormat::kWav16;
  if (writesShorts_) shorts_.resize(2 * kPendingFrames);
}

AudioFileWriter::~AudioFileWriter() { discard(); }

void AudioFileWriter::write(const float* interleaved, std::int64_t frames) {
  if (frames <= 0) return;
  pending_.insert(pending_.end(), interleaved, interleaved + 2 * frames);
  if (pending_.size() >= 2 * kPendingFrames) encodePending();
}

void AudioFileWriter::encodePending() {
  const auto frames = static_cast<sf_count_t>(pending_.size() / 2);
  if (frames <= 0) return;
  sf_count_t written = 0;
  if (writesShorts_) {
    if (shorts_.size() < pending_.size()) shorts_.resize(pending_.size());
    floatToPcm16(pending_.data(), shorts_.data(), pending_.size());
    written = sf_writef_short(handle(file_), shorts_.data(), frames);
  } else {
    written = sf_writef_float(handle(file_), pending_.data(), frames);
  }
  if (written != frames) {
    std::string reason = sf_strerror(handle(file_));
    if (std::ferror(stream_)) reason = std::strerror(errno);
    discard();
    throw std::runtime_error("cannot write " + path_ + ": " + reason);
  }
  pending_.clear();
}

void AudioFileWriter::commit() {
  encodePending();
  int result = sf_close(handle(file_));
  file_ = nullptr;
  std::string reason = result != 0 ? sf_error_number(result) : "";
  const bool flushed = std::ferror(stream_) == 0 && std::fflush(stream_) == 0;
  if (result == 0 && !flushed) reason = std::strerror(errno);
  const bool closed = std::fclose(stream_) == 0;
  if (result == 0 && flushed && !closed) reason = std::strerror(errno);
  stream_ = nullptr;
  std::error_code error;
  if (!reason.empty()) {
    std::filesystem::remove(temporaryPath_, error);
    temporaryPath_.clear();
    throw std::runtime_error("cannot write " + path_ + ": " + reason);
  }
  replaceFile(temporaryPath_, path_, error);
  if (error) {
    std::string reason = error.message();
    std::filesystem::remove(temporaryPath_, error);
    temporaryPath_.clear();
    throw std::runtime_error("cannot write " + path_ + ": " + reason);
  }
  temporaryPath_.clear();
}

void AudioFileWriter::discard() {
  if (file_ != nullptr) sf_close(handle(file_));
  file_ = nullptr;
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporaryPath_.empty()) {
    std::error_code error;
    std::filesystem::remove(temporaryPath_, error);
    temporaryPath_.clear();
  }
}

}  // namespace quintarello::render
