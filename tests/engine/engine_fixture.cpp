/*
 * Builds sample data, MIDI event lists and rendered blocks in memory for engine tests. A test
 * fills a library slot through fill16 or fill8, chains events onto an EventList, then renders. The
 * render method replaces or clears the engine's queue first, while renderOnly leaves it alone, so
 * events placed beyond one block can play in the next.
 */
#include "engine_fixture.h"

#include <cstring>

#include "engine/registered_parameters.h"

namespace quintarello::test {

void fill16(Sample& sample, const std::vector<std::int16_t>& values, std::int32_t channels) {
  sample.bitsPerSample = 16;
  sample.channels = channels;
  sample.blockAlign = static_cast<std::uint32_t>(2 * channels);
  SampleBytes data;
  for (std::int16_t value : values) {
    // Going through unsigned keeps the bit pattern, so the low byte is stored first for negatives
    // too: -2 becomes 0xFFFE, stored as FE FF.
    const auto bits = static_cast<std::uint16_t>(value);
    data.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    data.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  sample.dataBytes = static_cast<std::uint32_t>(data.size());
  sample.setData(SampleBytes(data.begin(), data.end()));
}

void fill8(Sample& sample, const std::vector<std::uint8_t>& bytes, std::int32_t channels) {
  sample.bitsPerSample = 8;
  sample.channels = channels;
  sample.blockAlign = static_cast<std::uint32_t>(channels);
  sample.setData(SampleBytes(bytes.begin(), bytes.end()));
  sample.dataBytes = static_cast<std::uint32_t>(bytes.size());
}

std::vector<std::int16_t> dc(int frames, std::int16_t level) {
  return std::vector<std::int16_t>(static_cast<std::size_t>(frames), level);
}

std::vector<std::int16_t> ramp(int frames, int start, int step) {
  std::vector<std::int16_t> values;
  // Values must stay within 16 bits to remain a straight line; ramp(3000, -9000, 6) ends at 8994.
  for (int i = 0; i < frames; ++i) values.push_back(static_cast<std::int16_t>(start + i * step));
  return values;
}

EventList& EventList::midi(std::int32_t deltaFrames, int status, int data1, int data2) {
  MidiEvent event;
  event.frame = deltaFrames;
  event.bytes[0] = static_cast<std::uint8_t>(status);
  event.bytes[1] = static_cast<std::uint8_t>(data1);
  event.bytes[2] = static_cast<std::uint8_t>(data2);
  // Appending may reallocate the storage whose pointer queue() hands to the engine, so finish the
  // list before queueing it.
  events_.push_back(event);
  return *this;
}

// The engine is built on the library, which is declared first and therefore constructed before it
// and destroyed after it.
Instrument::Instrument(render::KernelChoice kernels) : engine(library, kernels) {
  resetRegisteredParameters();
}

Sample& Instrument::slot(int index, double rootFrequency) {
  Sample& sample = library.samples[static_cast<std::size_t>(index)];
  sample.rootFrequency = rootFrequency;
  return sample;
}

void Instrument::fullGain() {
  engine.setVolume(1.0f);
  engine.expression = 1.0f;
}

Block Instrument::render(int frames, EventList* events) {
  if (events != nullptr) {
    events->queue(engine);
  } else {
    // Without this, events left waiting by an earlier block would still be queued for this one.
    engine.clearEvents();
  }
  return renderOnly(frames);
}

Block Instrument::renderOnly(int frames) {
  Block block{std::vector<float>(static_cast<std::size_t>(frames)),
              std::vector<float>(static_cast<std::size_t>(frames))};
  // These pointers reach straight into the block's vectors, which must not be resized before
  // processReplacing returns.
  float* outputs[2] = {block.left.data(), block.right.data()};
  engine.processReplacing(outputs, frames);
  return block;
}

std::unique_ptr<Instrument> makeInstrument(render::KernelChoice kernels) {
  return std::make_unique<Instrument>(kernels);
}

}  // namespace quintarello::test
