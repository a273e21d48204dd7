#pragma once
// An instrument core in memory: a sample library filled by hand, an engine on it, event lists
// built in code (the engine's own MIDI events), and blocks rendered into vectors.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/kernels.h"
#include "engine/sound_engine.h"
#include "samples/sample_library.h"

namespace quintarello::test {

/// Fills `sample` with interleaved 16-bit values (channels 1 or 2, blockAlign 2 x channels).
void fill16(Sample& sample, const std::vector<std::int16_t>& values, std::int32_t channels = 1);
/// Fills `sample` with raw unsigned 8-bit bytes (128 is silence).
void fill8(Sample& sample, const std::vector<std::uint8_t>& bytes, std::int32_t channels = 1);

/// `frames` values all equal to `level`: a sample whose level names it.
std::vector<std::int16_t> dc(int frames, std::int16_t level);
/// start, start + step, start + 2 step, ...: a sample whose read slope shows the pitch.
std::vector<std::int16_t> ramp(int frames, int start, int step);

/// The kernels a test engine renders with: the widest this processor runs (as the module's),
/// or those every processor of the build's target runs. Tests cover both.
inline render::KernelChoice kernelsOf(bool wide) {
  return wide ? render::KernelChoice::kWidest : render::KernelChoice::kBaseline;
}

/// Every choice of kernels that gives kernels of its own on this processor: the widest, the
/// four-lane ones when they are not the widest (a processor with AVX-512), the baseline.
inline std::vector<render::KernelChoice> everyKernelChoice() {
  using render::KernelChoice;
  std::vector<KernelChoice> choices{KernelChoice::kWidest};
  for (KernelChoice choice : {KernelChoice::kFourLanes, KernelChoice::kBaseline}) {
    if (&render::kernelsFor(choice) != &render::kernelsFor(choices.back()))
      choices.push_back(choice);
  }
  return choices;
}

/// A block's events, owned. Bytes are given as MIDI writes them (0x90, 60, 100).
class EventList {
 public:
  EventList& midi(std::int32_t deltaFrames, int status, int data1, int data2);
  EventList& noteOn(std::int32_t deltaFrames, int note, int velocity) {
    return midi(deltaFrames, 0x90, note, velocity);
  }
  EventList& noteOff(std::int32_t deltaFrames, int note) {
    return midi(deltaFrames, 0x80, note, 0);
  }
  EventList& controller(std::int32_t deltaFrames, int number, int value) {
    return midi(deltaFrames, 0xB0, number, value);
  }
  /// A 14-bit pitch-bend value 0..16383 (8192 is the centre).
  EventList& bend(std::int32_t deltaFrames, int value) {
    return midi(deltaFrames, 0xE0, value & 0x7F, value >> 7);
  }

  std::size_t size() const { return events_.size(); }
  const std::vector<MidiEvent>& events() const { return events_; }
  /// Empties `engine`'s queue and queues these events; they must not change until the next
  /// block has been rendered.
  void queue(SoundEngine& engine) const {
    engine.queueEvents(events_.data(), static_cast<std::int32_t>(events_.size()));
  }

 private:
  std::vector<MidiEvent> events_;
};

struct Block {
  std::vector<float> left;
  std::vector<float> right;
};

/// A sample library and an engine playing it, with the module-wide registered-parameter state
/// reset, so that every test starts as a freshly loaded module. Lives on the heap (the library
/// is large).
struct Instrument {
  explicit Instrument(render::KernelChoice kernels = render::KernelChoice::kWidest);
  SampleLibrary library;
  SoundEngine engine;

  /// The Sample in slot `index`, given the root frequency, for the test to fill.
  Sample& slot(int index, double rootFrequency = 440.0);
  /// Full gain: volume and expression 1.0.
  void fullGain();
  /// Queues `events` (or nothing) and renders one block.
  Block render(int frames, EventList* events = nullptr);
  /// Renders one block without touching the queue.
  Block renderOnly(int frames);
};

std::unique_ptr<Instrument> makeInstrument(
    render::KernelChoice kernels = render::KernelChoice::kWidest);

}  // namespace quintarello::test
