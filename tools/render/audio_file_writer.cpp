#include "tools/render/audio_file_writer.h"

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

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
  SNDFILE* file = sf_open(temporaryPath_.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::string reason = sf_strerror(nullptr);
    throw std::runtime_error("cannot write " + path + ": " + reason);
  }
  if (clips(format)) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  file_ = file;
}

AudioFileWriter::~AudioFileWriter() { discard(); }

void AudioFileWriter::write(const float* interleaved, std::int64_t frames) {
  if (frames <= 0) return;
  if (sf_writef_float(handle(file_), interleaved, frames) != frames) {
    std::string reason = sf_strerror(handle(file_));
    discard();
    throw std::runtime_error("cannot write " + path_ + ": " + reason);
  }
}

void AudioFileWriter::commit() {
  int result = sf_close(handle(file_));
  file_ = nullptr;
  std::error_code error;
  if (result != 0) {
    std::filesystem::remove(temporaryPath_, error);
    temporaryPath_.clear();
    throw std::runtime_error("cannot write " + path_ + ": " + sf_error_number(result));
  }
  std::filesystem::rename(temporaryPath_, path_, error);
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
  if (!temporaryPath_.empty()) {
    std::error_code error;
    std::filesystem::remove(temporaryPath_, error);
    temporaryPath_.clear();
  }
}

}  // namespace quintarello::render
