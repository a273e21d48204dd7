#include "tools/import/sfz_sample_file.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "platform/module_path.h"

namespace quintarello::import {

namespace {

constexpr int kMaxRate = 768000;
constexpr sf_count_t kChunkFrames = 16384;

class SoundFile {
 public:
  explicit SoundFile(const std::string& path) { file_ = sf_open(path.c_str(), SFM_READ, &info_); }
  ~SoundFile() {
    if (file_ != nullptr) sf_close(file_);
  }
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  SNDFILE* get() const { return file_; }
  const SF_INFO& info() const { return info_; }

 private:
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
};

}  // namespace

bool decodeSampleFile(const std::string& path, SourceSample& out, std::string& why,
                      MemoryLimit& memory) {
  // Opening a pipe would wait for a writer and a device may never end.
  if (platform::isSpecialFile(path)) {
    why = "is not a regular file";
    return false;
  }
  SoundFile file(path);
  if (file.get() == nullptr) {
    why = std::string("cannot be decoded (") + sf_strerror(nullptr) + ")";
    return false;
  }
  const SF_INFO& info = file.info();
  if (info.channels < 1 || info.channels > 2) {
    why = "has " + std::to_string(info.channels) + " channels; only mono and stereo are read";
    return false;
  }
  if (info.samplerate < 1 || info.samplerate > kMaxRate) {
    why = "has a rate of " + std::to_string(info.samplerate) + " Hz";
    return false;
  }
  out.channels = info.channels;
  out.rate = static_cast<std::uint32_t>(info.samplerate);

  // The stated length is only a claim: reserved when it is within the bounds and the memory
  // left, else no more than the file has bytes (a damaged header costs nothing); the vector
  // grows within the memory left as the file decodes.
  std::vector<float>& frames = out.frames;
  frames.clear();
  const std::uint64_t before = memory.used;
  auto failed = [&](const std::string& reason) {
    why = reason;
    std::vector<float>().swap(frames);
    memory.give(memory.used - before);
    return false;
  };
  try {
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(path, unknown);
    if (info.frames > 0 && !unknown) {
      const auto channels = static_cast<std::uint64_t>(info.channels);
      const std::uint64_t claimed =
          std::min<std::uint64_t>(static_cast<std::uint64_t>(info.frames), kSfzMaxSampleFrames);
      if (!reserveWithin(frames, claimed * channels, memory))
        reserveWithin(frames, std::min<std::uint64_t>(claimed, bytes) * channels, memory);
    }
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * info.channels);
    for (;;) {
      const sf_count_t got = sf_readf_float(file.get(), chunk.data(), kChunkFrames);
      if (got <= 0) break;
      if (frames.size() / info.channels + static_cast<std::uint64_t>(got) > kSfzMaxSampleFrames) {
        return failed("is longer than " + std::to_string(kSfzMaxSampleFrames) + " frames");
      }
      if (!appendWithin(frames, chunk.data(), static_cast<std::size_t>(got) * info.channels,
                        memory)) {
        return failed("decodes to " + pastMemoryLimit(memory));
      }
    }
  } catch (const std::bad_alloc&) {
    return failed("does not fit in memory");
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    return failed(std::string("cannot be decoded (") + sf_strerror(file.get()) + ")");
  }
  if (frames.empty()) return failed("has no frames");
  fitWithin(frames, memory);
  // Decoders may hand back values past full scale (a float WAV, an overshooting codec).
  // A NaN becomes silence.
  for (float& value : frames) {
    value = value > 1.0f ? 1.0f : (value < -1.0f ? -1.0f : (value == value ? value : 0.0f));
  }

  out.loopStart = 0;
  out.loopEnd = 0;
  out.originalKey = 60;
  out.pitchCorrectionCents = 0.0;
  SF_INSTRUMENT instrument{};
  if (sf_command(file.get(), SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
    const int key = static_cast<int>(instrument.basenote);
    if (key >= 0 && key <= 127) out.originalKey = key;
    // libsndfile gives loop ends one past the last frame, as the model counts them.
    const std::uint64_t count = out.frameCount();
    if (instrument.loop_count > 0 && instrument.loops[0].mode != SF_LOOP_NONE &&
        instrument.loops[0].start < instrument.loops[0].end && instrument.loops[0].end <= count) {
      out.loopStart = instrument.loops[0].start;
      out.loopEnd = instrument.loops[0].end;
    }
  }
  return true;
}

}  // namespace quintarello::import
