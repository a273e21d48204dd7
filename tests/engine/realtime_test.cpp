// The audio path allocates nothing: rendering and decoding never, the event queue only for a
// list longer than any before.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "engine_fixture.h"

namespace quintarello::test {
namespace {

// Sixteen voices over every sample format, with notes, releases, bends, controllers and a
// pitch-bend-range change in one block.
std::unique_ptr<Instrument> busyInstrument() {
  auto instrument = makeInstrument();
  fill16(instrument->slot(0), ramp(4000, -8000, 4));
  fill16(instrument->slot(1), ramp(4000, 8000, -4), 2);
  fill8(instrument->slot(2), std::vector<std::uint8_t>(3000, 0xC0));
  fill8(instrument->slot(3), std::vector<std::uint8_t>(3000, 0x40), 2);
  for (int note = 0; note < 128; ++note) instrument->engine.keyMap.set(note, note % 4);
  return instrument;
}

EventList busyEvents() {
  EventList events;
  for (int i = 0; i < 16; ++i) events.noteOn(i, 40 + 3 * i, 20 + 6 * i);
  events.controller(20, 7, 100).controller(21, 11, 90).bend(30, 12000);
  events.controller(40, 101, 0).controller(41, 100, 0).controller(42, 6, 12).controller(43, 38, 0);
  for (int i = 0; i < 8; ++i) events.noteOff(60 + i, 40 + 6 * i);
  events.bend(100, 3000).noteOn(200, 90, 100).controller(300, 123, 0).sysEx(310);
  for (int i = 0; i < 16; ++i) events.noteOn(320 + i, 50 + i, 100);
  events.noteOff(400, 50).noteOff(401, 52);
  return events;
}

// Pointers escape through here, so the compiler cannot drop an allocation it sees unused.
void* volatile escaped = nullptr;

TEST(RealTime, TheCounterSeesAnAllocation) {
  AllocationCount allocations;
  auto* value = new int(5);
  escaped = value;
  delete value;
  std::vector<int> grown(100);
  escaped = grown.data();
  long expected = 2;
  if (countsMalloc()) {
    void* block = std::malloc(16);
    escaped = block;
    std::free(block);
    ++expected;
  }
  EXPECT_EQ(allocations.count(), expected);
}

TEST(RealTime, RenderingABusyBlockAllocatesNothing) {
  auto instrument = busyInstrument();
  EventList events = busyEvents();
  vst::VstEvents* list = events.get();
  std::vector<float> left(512), right(512);
  float* outputs[2] = {left.data(), right.data()};
  instrument->engine.processEvents(list);  // the first list this long may allocate

  AllocationCount allocations;
  for (int block = 0; block < 4; ++block) {
    instrument->engine.processEvents(list);
    instrument->engine.processReplacing(outputs, 512);
    instrument->engine.processReplacing(outputs, 37);
  }
  EXPECT_EQ(allocations.count(), 0);
  int sounding = 0;
  for (const Voice& voice : instrument->engine.voices()) sounding += (voice.active || voice.releasing) ? 1 : 0;
  EXPECT_GT(sounding, 8);
}

TEST(RealTime, DecodingAnyMessageAllocatesNothing) {
  auto instrument = busyInstrument();
  AllocationCount allocations;
  for (int status = 0; status < 256; ++status) {
    for (int data1 = 0; data1 < 128; ++data1) {
      instrument->engine.applyMidiMessage(status, data1, 64);
      instrument->engine.applyMidiMessage(status, data1, 0);
    }
  }
  EXPECT_EQ(allocations.count(), 0);
}

TEST(RealTime, TheQueueAllocatesOnlyForAListLongerThanAnyBefore) {
  auto instrument = busyInstrument();
  SoundEngine& engine = instrument->engine;
  auto listOf = [](int length) {
    EventList events;
    for (int i = 0; i < length; ++i) events.noteOn(i, 60, 1);
    return events;
  };
  struct Step {
    int length;
    long allocations;
    int capacity;
  };
  for (const Step& step : {Step{16, 0, 16}, Step{10, 0, 16}, Step{17, 1, 17}, Step{17, 0, 17}, Step{300, 1, 300},
                           Step{299, 0, 300}, Step{0, 0, 300}}) {
    EventList events = listOf(step.length);
    vst::VstEvents* list = events.get();
    AllocationCount allocations;
    engine.processEvents(list);
    EXPECT_EQ(allocations.count(), step.allocations) << step.length;
    EXPECT_EQ(engine.eventCapacity, step.capacity) << step.length;
    EXPECT_EQ(engine.eventCount, step.length) << step.length;
  }
}

TEST(RealTime, WithoutMemoryTheQueueKeepsItsArrayAndTakesWhatFits) {
  auto instrument = busyInstrument();
  SoundEngine& engine = instrument->engine;
  EventList events;
  for (int i = 0; i < 20; ++i) events.noteOn(i, 40 + i, 100);
  vst::VstEvents* list = events.get();
  failNextNothrowAllocation();
  EXPECT_EQ(engine.processEvents(list), 1);
  EXPECT_EQ(engine.eventCapacity, 16);
  ASSERT_EQ(engine.eventCount, 16);
  EXPECT_EQ(engine.events[15].midiData[1], 55);
  // The next call tries again and succeeds.
  engine.processEvents(list);
  EXPECT_EQ(engine.eventCapacity, 20);
  EXPECT_EQ(engine.eventCount, 20);
}

}  // namespace
}  // namespace quintarello::test
