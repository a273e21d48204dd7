// Bytes as a WAV file: loaded into a Sample through the real file layer, every frame it holds
// read back, and a few notes rendered from it. The file lives in memory (a memfd opened by
// its /proc path), so the reader sees a real file without the disk being touched.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/sound_engine.h"
#include "fuzz/fuzz_support.h"
#include "samples/sample.h"
#include "samples/sample_library.h"

namespace {

using quintarello::Sample;
using quintarello::fuzz::check;

const quintarello::fuzz::MemoryFile& memoryFile() {
  static const quintarello::fuzz::MemoryFile file("fuzz.wav");
  return file;
}

// Holds every field of a Sample but its names, to show that a failed open changed nothing.
struct SampleState {
  std::uint32_t dataBytes;
  std::int32_t sampleRate, bitsPerSample, channels;
  std::uint32_t blockAlign;
  quintarello::SampleBytes data;
  bool operator==(const SampleState&) const = default;
};

SampleState stateOf(const Sample& sample) {
  return {sample.dataBytes, sample.sampleRate, sample.bitsPerSample,
          sample.channels,  sample.blockAlign, sample.data()};
}

void readEveryFrame(const Sample& sample) {
  const std::uint32_t frames = sample.frameCount();
  // dataBytes is what the header claims; frames past what `data` holds read as 0, so reading
  // them all would only take time. Read every frame the data can hold, then the end region.
  const std::uint64_t held = std::min<std::uint64_t>(frames, sample.data().size() + 2);
  volatile std::int32_t sum = 0;
  for (std::uint64_t i = 0; i < held; ++i) {
    sum = sum + sample.getFrame(static_cast<std::uint32_t>(i), 0) +
          sample.getFrame(static_cast<std::uint32_t>(i), 1);
  }
  if (frames > 0) sum = sum + sample.getFrame(frames - 1, 0) + sample.getFrame(frames - 1, 1);
  for (std::uint32_t index : {frames, std::numeric_limits<std::uint32_t>::max()}) {
    if (index < frames) continue;
    for (int channel : {0, 1, -1, 2, std::numeric_limits<int>::min()}) {
      check(sample.getFrame(index, channel) == 0, "a frame at or past the end is not 0");
    }
  }
}

// Three notes over the whole key range, at most 3 x 1.0 in level with the start-up gains.
void renderNotes(Sample& sample) {
  static auto* library = new quintarello::SampleLibrary;
  static auto* engine = new quintarello::SoundEngine(*library);
  std::swap(library->samples[0], sample);
  for (int note : {0, 69, 127}) engine->noteOn(note, 127);
  constexpr int kFrames = 128;
  std::vector<float> left(kFrames), right(kFrames);
  float* outputs[] = {left.data(), right.data()};
  engine->processReplacing(outputs, kFrames / 2);
  engine->noteOff(69);
  engine->processReplacing(outputs, kFrames);
  for (int i = 0; i < kFrames; ++i) {
    check(std::isfinite(left[i]) && std::isfinite(right[i]), "rendered a non-finite value");
    check(std::fabs(left[i]) <= 3.0f && std::fabs(right[i]) <= 3.0f, "rendered beyond full scale");
  }
  for (auto& voice : engine->voices()) voice = quintarello::Voice{};
  std::swap(library->samples[0], sample);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quintarello::fuzz::muteUserMessages();
  memoryFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  memoryFile().write(data, size);

  // A Sample that held something before, as a slot can when a load fails.
  Sample sample;
  sample.setData(quintarello::SampleBytes{1, 2, 3, 4, 5, 6});
  sample.dataBytes = 6;
  const SampleState before = stateOf(sample);

  const bool loaded = sample.loadWave(memoryFile().path().c_str());
  const SampleState after = stateOf(sample);
  check(sample.data().size() <= sample.dataBytes, "data holds more than the header states");
  if (after != before) {
    // Loaded, wholly or in part: never more than the file holds, and exactly a run of its
    // bytes (the data chunk's, read in one piece).
    check(sample.data().size() <= size, "data larger than the file");
    if (!sample.data().empty()) {
      const auto end = data + size;
      check(std::search(data, end, sample.data().begin(), sample.data().end()) != end,
            "data that the file does not hold");
    }
  }
  if (loaded) check(sample.data().size() == sample.dataBytes, "a full load with missing data");

  readEveryFrame(sample);
  renderNotes(sample);
  return 0;
}
