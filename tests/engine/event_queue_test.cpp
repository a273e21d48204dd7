// Filling the event queue, and lists longer than its reserved room.

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace quintarello::test {
namespace {

TEST(EventQueue, AnEmptyListEmptiesTheQueue) {
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  EventList events;
  events.noteOn(100, 60, 100).noteOn(200, 61, 100).noteOn(300, 62, 100);
  events.queue(engine);
  instrument->renderOnly(150);
  ASSERT_EQ(engine.nextEvent, 2);
  ASSERT_EQ(engine.framesDone, 150);

  EventList empty;
  empty.queue(engine);
  EXPECT_EQ(engine.eventCount, 0);
  EXPECT_EQ(engine.nextEvent, 0);
  EXPECT_EQ(engine.framesDone, 0);
  engine.queueEvents(nullptr, -3);
  EXPECT_EQ(engine.eventCount, 0);
  EXPECT_EQ(engine.nextQueuedEvent(), nullptr);
}

TEST(EventQueue, OnlyTheLastListBeforeABlockIsPlayed) {
  auto instrument = makeInstrument();
  instrument->fullGain();
  fill16(instrument->slot(0), dc(64, 1000));
  EventList first;
  first.noteOn(0, 69, 127);
  EventList second;
  second.noteOn(8, 69, 127);
  first.queue(instrument->engine);
  const Block block = instrument->render(16, &second);
  EXPECT_EQ(block.left[7], 0.0f);
  EXPECT_NE(block.left[8], 0.0f);
  EXPECT_FALSE(instrument->engine.voices()[1].active);
}

// Notes, controllers and bends, several on each frame of [first, first + frames).
void addBusyEvents(EventList& events, int count, int first, int frames) {
  for (int i = 0; i < count; ++i) {
    const int frame = first + i * frames / count;
    switch (i % 5) {
      case 0:
        events.noteOn(frame, 40 + i % 48, 1 + i % 127);
        break;
      case 1:
        events.controller(frame, 7, i % 128);
        break;
      case 2:
        events.bend(frame, (i * 97) % 16384);
        break;
      case 3:
        events.noteOff(frame, 40 + (i / 5) % 48);
        break;
      default:
        events.controller(frame, 11, 127 - i % 128);
        break;
    }
  }
}

// A list longer than the room reserved for the queue plays every event on its frame: the same
// output as the same events handed over in short blocks. Events past the block's end wait for
// the next block, those beyond the reserve too.
TEST(EventQueue, AListLongerThanTheReservePlaysEveryEventOnItsFrame) {
  struct Case {
    int inBlock;  // events over the first block
    int late;     // events over the second block, in the same list
  };
  constexpr int kFrames = 256;
  constexpr int kPiece = 32;
  for (const Case c : {Case{2 * kEventReserve + 7, 0}, Case{kEventReserve - 48, 100},
                       Case{kEventReserve + 76, 300}}) {
    auto make = [] {
      auto instrument = makeInstrument();
      fill16(instrument->slot(0), ramp(3000, -9000, 6));
      return instrument;
    };
    EventList list;
    addBusyEvents(list, c.inBlock, 0, kFrames);
    addBusyEvents(list, c.late, kFrames, kFrames);
    ASSERT_GT(list.size(), static_cast<std::size_t>(kEventReserve));

    auto whole = make();
    const Block first = whole->render(kFrames, &list);
    const Block second = whole->renderOnly(kFrames);
    EXPECT_EQ(whole->engine.nextQueuedEvent(), nullptr);

    auto pieces = make();
    std::vector<float> left, right;
    for (int start = 0; start < 2 * kFrames; start += kPiece) {
      EventList piece;
      for (const MidiEvent& event : list.events()) {
        if (event.frame >= start && event.frame < start + kPiece) {
          piece.midi(event.frame - start, event.bytes[0], event.bytes[1], event.bytes[2]);
        }
      }
      ASSERT_LE(piece.size(), static_cast<std::size_t>(kEventReserve));
      const Block block = pieces->render(kPiece, &piece);
      left.insert(left.end(), block.left.begin(), block.left.end());
      right.insert(right.end(), block.right.begin(), block.right.end());
    }
    std::vector<float> wholeLeft = first.left;
    wholeLeft.insert(wholeLeft.end(), second.left.begin(), second.left.end());
    std::vector<float> wholeRight = first.right;
    wholeRight.insert(wholeRight.end(), second.right.begin(), second.right.end());
    EXPECT_EQ(wholeLeft, left) << c.inBlock << "+" << c.late;
    EXPECT_EQ(wholeRight, right) << c.inBlock << "+" << c.late;
  }
}

}  // namespace
}  // namespace quintarello::test
