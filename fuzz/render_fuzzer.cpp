// Bytes as an instrument and a script for the block renderer: samples of any format (data cut
// short or longer than stated, odd block alignments, any root frequency), a key map, a bend
// range, and blocks of any length with events of any bytes at any offsets. The engine's fast
// renderer must agree with the plain reference loop to the bit, in every output value and in
// every voice, with the widest kernels this processor runs, the four-lane ones (the same as the
// widest on a processor without AVX-512) and the baseline ones every processor of the build's
// target runs, and never read outside a sample's data (each data
// buffer is exactly as long as it holds, and std::vector's bounds are poisoned for ASan in
// this build).

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/constants.h"
#include "base/note_frequency.h"
#include "engine/registered_parameters.h"
#include "engine/sound_engine.h"
#include "fuzz/fuzz_support.h"
#include "samples/sample_library.h"
#include "tests/engine/reference_renderer.h"

namespace {

using quintarello::fuzz::check;

constexpr int kMaxSamples = 4;
constexpr std::size_t kMaxSampleBytes = 8192;
constexpr int kMaxBlocks = 12;
constexpr std::int32_t kMaxFrames = 1500;
constexpr int kMaxEvents = 48;

bool sameBits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void fillSample(FuzzedDataProvider& in, quintarello::Sample& sample) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      sample.bitsPerSample = 8;
      break;
    case 3:
      sample.bitsPerSample = in.ConsumeIntegral<std::uint16_t>();
      break;
    default:
      sample.bitsPerSample = 16;
      break;
  }
  sample.channels =
      in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 2) : in.ConsumeIntegral<std::uint16_t>();
  const std::uint32_t width = sample.bitsPerSample == 16 ? 2 : 1;
  const std::uint32_t step = width * (sample.channels == 1 ? 1 : 2);
  sample.blockAlign = in.ConsumeBool() ? step : in.ConsumeIntegral<std::uint16_t>() % 9;
  const auto length = in.ConsumeIntegralInRange<std::size_t>(0, kMaxSampleBytes);
  const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(length);
  // Exactly as long as its bytes, so a read past them is caught.
  sample.setData(quintarello::SampleBytes(bytes.begin(), bytes.end()));
  // As stated by the header: what the data holds, or a claim beyond it (a file cut short),
  // or less than it holds.
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      sample.dataBytes = in.ConsumeIntegral<std::uint32_t>();
      break;
    case 1:
      sample.dataBytes = static_cast<std::uint32_t>(sample.data().size() / 2);
      break;
    default:
      sample.dataBytes = static_cast<std::uint32_t>(sample.data().size());
      break;
  }
  // A root frequency as a sample list gives it: the frequency of an integer root key.
  sample.rootFrequency = in.ConsumeBool()
                             ? quintarello::noteToFrequency(in.ConsumeIntegralInRange(0, 127))
                             : quintarello::noteToFrequency(in.ConsumeIntegral<std::int32_t>());
}

// The module-wide registered-parameter state, so both renderers start a block from the same.
struct RpnState {
  quintarello::RegisteredParameterValues values;
  static RpnState take() { return {quintarello::registeredParameterValues()}; }
  void restore() const {
    quintarello::resetRegisteredParameters();
    // A stored state is never complete, so feeding its received values back completes nothing.
    if (values.rpnMsb >= 0) quintarello::applyRegisteredParameterController(101, values.rpnMsb);
    if (values.rpnLsb >= 0) quintarello::applyRegisteredParameterController(100, values.rpnLsb);
    if (values.dataEntryMsb >= 0)
      quintarello::applyRegisteredParameterController(6, values.dataEntryMsb);
    if (values.dataEntryLsb >= 0) quintarello::applyRegisteredParameterController(38, 0);
  }
  bool operator==(const RpnState& other) const {
    return values.rpnMsb == other.values.rpnMsb && values.rpnLsb == other.values.rpnLsb &&
           values.dataEntryMsb == other.values.dataEntryMsb &&
           values.dataEntryLsb == other.values.dataEntryLsb;
  }
};

class Events {
 public:
  Events(FuzzedDataProvider& in, std::int32_t frames) {
    const int count = in.ConsumeIntegralInRange(0, kMaxEvents);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
      quintarello::MidiEvent event;
      event.frame = in.ConsumeProbability<float>() < 0.9f
                        ? in.ConsumeIntegralInRange<std::int32_t>(0, frames)
                        : in.ConsumeIntegral<std::int32_t>();
      // Mostly notes, bends and the controllers the decoder knows, now and then any bytes.
      static const std::uint8_t kinds[] = {0x90, 0x90, 0x80, 0xE0, 0xB0, 0xB0};
      const std::uint8_t status =
          in.ConsumeProbability<float>() < 0.8f
              ? static_cast<std::uint8_t>(kinds[in.ConsumeIntegralInRange(0, 5)] |
                                          in.ConsumeIntegralInRange(0, 15))
              : in.ConsumeIntegral<std::uint8_t>();
      static const std::uint8_t controllers[] = {6, 7, 11, 38, 100, 101, 120, 123};
      std::uint8_t data1 = in.ConsumeIntegral<std::uint8_t>();
      if ((status & 0xF0) == 0xB0 && in.ConsumeBool()) data1 = controllers[data1 % 8];
      event.bytes[0] = status;
      event.bytes[1] = data1;
      event.bytes[2] = in.ConsumeIntegral<std::uint8_t>();
      events_.push_back(event);
    }
  }
  /// Queued for the next block; kept until that block has been rendered, as a source must be.
  void queue(quintarello::SoundEngine& engine) const {
    engine.queueEvents(events_.data(), static_cast<std::int32_t>(events_.size()));
  }

 private:
  std::vector<quintarello::MidiEvent> events_;
};

void checkSameEngines(quintarello::SoundEngine& fast, quintarello::SoundEngine& reference) {
  check(fast.nextEvent == reference.nextEvent && fast.framesDone == reference.framesDone,
        "the renderers walked the queue differently");
  check(fast.bendRange.load() == reference.bendRange.load() &&
            fast.pitchBend == reference.pitchBend &&
            sameBits(fast.volume.load(), reference.volume.load()) &&
            sameBits(fast.expression, reference.expression),
        "the renderers decoded the channel state differently");
  for (std::size_t v = 0; v < fast.voices().size(); ++v) {
    const quintarello::Voice& a = fast.voices()[v];
    const quintarello::Voice& b = reference.voices()[v];
    check(a.active == b.active && a.releasing == b.releasing && a.note == b.note,
          "a voice in another state than the reference's");
    if (!a.active && !a.releasing) continue;
    check(sameBits(a.position, b.position), "a voice at another position than the reference's");
    if (a.releasing)
      check(sameBits(a.level, b.level), "a release at another level than the reference's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quintarello::fuzz::muteUserMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static auto* library = new quintarello::SampleLibrary;
  for (auto& sample : library->samples) {
    if (!sample.data().empty() || sample.dataBytes != 0) sample = quintarello::Sample();
  }
  const int samples = in.ConsumeIntegralInRange(1, kMaxSamples);
  for (int s = 0; s < samples; ++s) fillSample(in, library->samples[static_cast<std::size_t>(s)]);

  quintarello::resetRegisteredParameters();
  auto fast = std::make_unique<quintarello::SoundEngine>(*library);
  auto baseline = std::make_unique<quintarello::SoundEngine>(
      *library, quintarello::render::KernelChoice::kBaseline);
  auto four = std::make_unique<quintarello::SoundEngine>(
      *library, quintarello::render::KernelChoice::kFourLanes);
  auto reference = std::make_unique<quintarello::SoundEngine>(*library);
  const bool keyBytes = in.ConsumeBool();
  for (int note = 0; note < quintarello::kKeyCount; ++note) {
    const int slot = keyBytes ? in.ConsumeIntegralInRange(0, samples - 1) : note % samples;
    fast->setKeySlot(note, slot);
    baseline->setKeySlot(note, slot);
    four->setKeySlot(note, slot);
    reference->setKeySlot(note, slot);
  }
  const std::int32_t bendRange =
      in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 24) : in.ConsumeIntegral<std::int32_t>();
  fast->setBendRange(bendRange);
  baseline->setBendRange(bendRange);
  four->setBendRange(bendRange);
  reference->setBendRange(bendRange);

  const int blocks = in.ConsumeIntegralInRange(1, kMaxBlocks);
  for (int block = 0; block < blocks && in.remaining_bytes() > 0; ++block) {
    const std::int32_t frames = in.ConsumeIntegralInRange<std::int32_t>(0, kMaxFrames);
    std::unique_ptr<Events> events;
    if (in.ConsumeProbability<float>() < 0.9f) {
      events = std::make_unique<Events>(in, frames);
      events->queue(*fast);
      events->queue(*baseline);
      events->queue(*four);
      events->queue(*reference);
    }
    if (in.ConsumeProbability<float>() < 0.05f) {
      // A voice moved far along, as after hours of playing, or to a position no sample has.
      static const double far[] = {4294967294.75, 4294967295.5, 4294967296.0, 2147483646.5,
                                   2147483647.5,  1e300,        -0.5,         -1.0,
                                   -3.0,          0.999999999};
      const auto v = in.ConsumeIntegralInRange<std::size_t>(0, quintarello::kVoiceCount - 1);
      fast->voices()[v].position = baseline->voices()[v].position = four->voices()[v].position =
          reference->voices()[v].position = far[in.ConsumeIntegralInRange(0, 9)];
    }
    const auto length = static_cast<std::size_t>(frames);
    std::vector<float> fastLeft(length), fastRight(length), refLeft(length), refRight(length);
    std::vector<float> baseLeft(length), baseRight(length), fourLeft(length), fourRight(length);
    float* fastOut[] = {fastLeft.data(), fastRight.data()};
    float* baseOut[] = {baseLeft.data(), baseRight.data()};
    float* fourOut[] = {fourLeft.data(), fourRight.data()};
    float* refOut[] = {refLeft.data(), refRight.data()};

    const RpnState before = RpnState::take();
    fast->processReplacing(fastOut, frames);
    const RpnState afterFast = RpnState::take();
    before.restore();
    baseline->processReplacing(baseOut, frames);
    check(RpnState::take() == afterFast, "the kernels left the registered parameters differently");
    before.restore();
    four->processReplacing(fourOut, frames);
    check(RpnState::take() == afterFast,
          "the four-lane kernels left the registered parameters differently");
    before.restore();
    quintarello::test::referenceProcessReplacing(*reference, refOut, frames);
    check(RpnState::take() == afterFast,
          "the renderers left the registered parameters differently");

    for (std::size_t k = 0; k < length; ++k) {
      check(sameBits(fastLeft[k], refLeft[k]) && sameBits(fastRight[k], refRight[k]),
            "an output value other than the reference's");
      check(sameBits(baseLeft[k], refLeft[k]) && sameBits(baseRight[k], refRight[k]),
            "an output value of the baseline kernels other than the reference's");
      check(sameBits(fourLeft[k], refLeft[k]) && sameBits(fourRight[k], refRight[k]),
            "an output value of the four-lane kernels other than the reference's");
    }
    checkSameEngines(*fast, *reference);
    checkSameEngines(*baseline, *reference);
    checkSameEngines(*four, *reference);
  }
  return 0;
}
