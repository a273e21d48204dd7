// Filling the event queue from a host's event list.

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace quintarello::test {
namespace {

TEST(EventQueue, AnEmptyListEmptiesTheQueueAndKeepsTheCapacity) {
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  EventList events;
  events.noteOn(100, 60, 100).noteOn(200, 61, 100).noteOn(300, 62, 100);
  engine.processEvents(events.get());
  instrument->renderOnly(150);
  ASSERT_EQ(engine.nextEvent, 2);
  ASSERT_EQ(engine.framesDone, 150);

  EventList empty;
  EXPECT_EQ(engine.processEvents(empty.get()), 1);
  EXPECT_EQ(engine.eventCount, 0);
  EXPECT_EQ(engine.nextEvent, 0);
  EXPECT_EQ(engine.framesDone, 0);
  EXPECT_EQ(engine.eventCapacity, 16);
  EXPECT_EQ(engine.processEvents(nullptr), 1);
  EXPECT_EQ(engine.eventCount, 0);
}

TEST(EventQueue, GrowsToExactlyTheListLengthCountingEveryEventType) {
  struct Case {
    int midiEvents;
    int sysExEvents;
    int capacity;
    int queued;
  };
  for (const Case& c : {Case{20, 0, 20, 20}, Case{10, 10, 20, 10}, Case{16, 0, 16, 16}, Case{0, 17, 17, 0}}) {
    auto instrument = makeInstrument();
    SoundEngine& engine = instrument->engine;
    EventList events;
    // Interleaved while both kinds last.
    int midiLeft = c.midiEvents;
    int sysExLeft = c.sysExEvents;
    for (int i = 0; midiLeft + sysExLeft > 0; ++i) {
      if (sysExLeft > 0 && (i % 2 == 1 || midiLeft == 0)) {
        events.sysEx(i);
        --sysExLeft;
      } else {
        events.controller(i, 7, i);
        --midiLeft;
      }
    }
    EXPECT_EQ(engine.processEvents(events.get()), 1);
    EXPECT_EQ(engine.eventCapacity, c.capacity) << c.midiEvents << "+" << c.sysExEvents;
    ASSERT_EQ(engine.eventCount, c.queued);
    // The MIDI events keep the list's order, whole.
    int previous = -1;
    for (int i = 0; i < engine.eventCount; ++i) {
      const vst::VstMidiEvent& event = engine.events[static_cast<std::size_t>(i)];
      EXPECT_EQ(event.type, vst::kVstMidiType);
      EXPECT_EQ(event.byteSize, static_cast<std::int32_t>(sizeof(vst::VstMidiEvent)));
      EXPECT_GT(event.deltaFrames, previous);
      EXPECT_EQ(event.midiData[2], event.deltaFrames);
      previous = event.deltaFrames;
    }
  }
}

TEST(EventQueue, TheCapacityNeverShrinks) {
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  EventList longList;
  for (int i = 0; i < 40; ++i) longList.noteOn(i, 60, 1);
  engine.processEvents(longList.get());
  EventList shortList;
  shortList.noteOn(0, 60, 1);
  engine.processEvents(shortList.get());
  EXPECT_EQ(engine.eventCapacity, 40);
  EXPECT_EQ(engine.eventCount, 1);
}

TEST(EventQueue, OnlyTheLastListBeforeABlockIsPlayed) {
  auto instrument = makeInstrument();
  instrument->fullGain();
  fill16(instrument->slot(0), dc(64, 1000));
  EventList first;
  first.noteOn(0, 69, 127);
  EventList second;
  second.noteOn(8, 69, 127);
  instrument->engine.processEvents(first.get());
  const Block block = instrument->render(16, &second);
  EXPECT_EQ(block.left[7], 0.0f);
  EXPECT_NE(block.left[8], 0.0f);
  EXPECT_FALSE(instrument->engine.voices()[1].active);
}

}  // namespace
}  // namespace quintarello::test
