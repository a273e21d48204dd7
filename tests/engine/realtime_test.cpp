// The audio path allocates nothing: rendering, decoding and the event queue, whatever the
// length of a block's list.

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
  // Keys go round the four slots by note % 4, so neighbouring notes read 16-bit mono, 16-bit
  // stereo, 8-bit mono and 8-bit stereo data in turn.
  auto instrument = makeInstrument();
  fill16(instrument->slot(0), ramp(4000, -8000, 4));
  fill16(instrument->slot(1), ramp(4000, 8000, -4), 2);
  fill8(instrument->slot(2), std::vector<std::uint8_t>(3000, 0xC0));
  fill8(instrument->slot(3), std::vector<std::uint8_t>(3000, 0x40), 2);
  for (int note = 0; note < 128; ++note) instrument->engine.setKeySlot(note, note % 4);
  return instrument;
}

EventList busyEvents() {
  EventList events;
  // The notes 40, 43, up to 85 step by 3, which is coprime to the four slots, so the voices spread
  // over every format.
  for (int i = 0; i < 16; ++i) events.noteOn(i, 40 + 3 * i, 20 + 6 * i);
  events.controller(20, 7, 100).controller(21, 11, 90).bend(30, 12000);
  // Controllers 101 and 100 at 0 select the pitch bend range, and 6 and 38 then set it to 12
  // semitones and 0 cents; the order matters, as data entry applies to the parameter selected
  // before it.
  events.controller(40, 101, 0).controller(41, 100, 0).controller(42, 6, 12).controller(43, 38, 0);
  // Releases every other one of the first sixteen notes: 40, 46, up to 82.
  for (int i = 0; i < 8; ++i) events.noteOff(60 + i, 40 + 6 * i);
  events.bend(100, 3000).noteOn(200, 90, 100).controller(300, 123, 0);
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
  // One for the int and one for the vector's buffer; giving memory back must not add to the count.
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
  std::vector<float> left(512), right(512);
  float* outputs[2] = {left.data(), right.data()};

  // Starts only after the buffers and the event list exist, so their own allocations stay out of
  // the count.
  AllocationCount allocations;
  for (int block = 0; block < 4; ++block) {
    events.queue(instrument->engine);
    instrument->engine.processReplacing(outputs, 512);
    // The last event is at frame 401, so the 512-frame call has played them all and this one
    // renders with the queue empty.
    instrument->engine.processReplacing(outputs, 37);
  }
  EXPECT_EQ(allocations.count(), 0);
  // Guards against an empty success: a block in which nothing sounded would allocate nothing
  // either.
  int sounding = 0;
  for (const Voice& voice : instrument->engine.voices())
    sounding += (voice.active || voice.releasing) ? 1 : 0;
  EXPECT_GT(sounding, 8);
}

// The same busy blocks as an extended set plays them: loops, release times, pan, the pedal,
// choke groups and stealing past 48 voices.
TEST(RealTime, AnExtendedSetAllocatesNothing) {
  auto instrument = busyInstrument();
  SoundEngine& engine = instrument->engine;
  engine.reserveVoices();
  instrument->library.extensions = SetExtensions::plain();
  instrument->library.extensions.enabled = true;
  instrument->library.extensions.voices = 20;
  for (int s = 0; s < 4; ++s) {
    SampleExtras& x = instrument->library.samples[static_cast<std::size_t>(s)].extras;
    x.loopStart = 100;
    x.loopEnd = 900;
    x.loop = s % 2 == 0 ? LoopMode::kContinuous : LoopMode::kUntilRelease;
    x.releaseSeconds = 0.05 * s;
    x.pan = -40.0 + 20.0 * s;
  }
  std::vector<PlayZone> zones;
  for (int s = 0; s < 4; ++s) {
    PlayZone zone;
    zone.lowKey = 32 * s;
    zone.highKey = 32 * s + 31;
    zone.slot = s;
    zone.extras.group = s == 1 ? 1 : 0;
    zone.extras.offBy = 1;
    zones.push_back(zone);
  }
  PlaySettings settings = engine.published();
  settings.zones = zones.data();
  settings.zoneCount = static_cast<std::int32_t>(zones.size());
  engine.publish(settings);
  EventList events = busyEvents();
  events.controller(10, 64, 127).controller(350, 10, 20).controller(450, 64, 0);
  std::vector<float> left(512), right(512);
  float* outputs[2] = {left.data(), right.data()};

  AllocationCount allocations;
  for (int block = 0; block < 4; ++block) {
    events.queue(engine);
    engine.processReplacing(outputs, 512);
    engine.processReplacing(outputs, 37);
  }
  EXPECT_EQ(allocations.count(), 0);
}

TEST(RealTime, DecodingAnyMessageAllocatesNothing) {
  auto instrument = busyInstrument();
  AllocationCount allocations;
  // Statuses below 128 are no valid MIDI status bytes and are sent all the same, with each first
  // data byte and with a second one of 64 and of 0.
  for (int status = 0; status < 256; ++status) {
    for (int data1 = 0; data1 < 128; ++data1) {
      instrument->engine.applyMidiMessage(status, data1, 64);
      instrument->engine.applyMidiMessage(status, data1, 0);
    }
  }
  EXPECT_EQ(allocations.count(), 0);
}

// Lists up to the room reserved at creation are copied without an allocation, and played
// whole.
TEST(RealTime, TheQueueAllocatesNothingForAListUpToItsReserve) {
  auto instrument = busyInstrument();
  SoundEngine& engine = instrument->engine;
  std::vector<float> left(300), right(300);
  float* outputs[2] = {left.data(), right.data()};
  for (int length : {0, 16, 1024, kEventReserve - 1, kEventReserve}) {
    EventList events;
    for (int i = 0; i < length; ++i) events.noteOn(i % 300, 60 + i % 8, 1 + i % 100);
    AllocationCount allocations;
    events.queue(engine);
    engine.processReplacing(outputs, 300);
    EXPECT_EQ(allocations.count(), 0) << length;
    EXPECT_EQ(engine.nextQueuedEvent(), nullptr) << length;  // every event played
  }
}

// A longer list makes the queue grow on that call, keeps every event, and the room it grew
// to serves the next lists of that length without another allocation.
TEST(RealTime, AListBeyondTheReserveGrowsTheQueueOnceAndKeepsEveryEvent) {
  auto instrument = busyInstrument();
  SoundEngine& engine = instrument->engine;
  for (int length : {kEventReserve + 1, 20000, 5 * kEventReserve}) {
    EventList events;
    for (int i = 0; i < length; ++i) events.controller(i % 300, 7, i % 128);
    events.queue(engine);
    ASSERT_EQ(engine.eventCount, length);
    for (int i = 0; i < length; ++i) {
      const MidiEvent& queued = engine.events[static_cast<std::size_t>(i)];
      ASSERT_EQ(queued.frame, i % 300) << length << " " << i;
      ASSERT_EQ(queued.bytes[2], i % 128) << length << " " << i;
    }
    AllocationCount allocations;
    events.queue(engine);
    EXPECT_EQ(allocations.count(), 0) << length;
    EXPECT_EQ(engine.eventCount, length);
  }
}

}  // namespace
}  // namespace quintarello::test
