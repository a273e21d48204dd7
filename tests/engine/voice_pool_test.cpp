// Starting, releasing and freeing voices.

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace quintarello::test {
namespace {

// Counts only voices whose active flag is set. A note-off clears that flag and sets releasing, so
// a voice in its release is busy but not counted here.
int heldCount(SoundEngine& engine) {
  int count = 0;
  for (const Voice& voice : engine.voices()) count += voice.active ? 1 : 0;
  return count;
}

TEST(VoicePool, TakesTheLowestFreeVoiceAndDropsTheSeventeenthNote) {
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  // An untouched voice already carries note 60 with velocity 0, so a note number alone does not
  // show that a voice is in use.
  EXPECT_EQ(engine.voices()[0].note, 60);
  EXPECT_EQ(engine.voices()[0].velocity, 0);
  // Distinct notes and velocities tie each voice to one call: the sixth, noteOn(45, 6), must land
  // in voice 5.
  for (int i = 0; i < 16; ++i) engine.noteOn(40 + i, 1 + i);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(engine.voices()[static_cast<std::size_t>(i)].note, 40 + i);
    EXPECT_EQ(engine.voices()[static_cast<std::size_t>(i)].velocity, 1 + i);
    EXPECT_EQ(engine.voices()[static_cast<std::size_t>(i)].position, 0.0);
  }
  engine.noteOn(100, 100);
  EXPECT_EQ(heldCount(engine), 16);
  // The count would still be 16 if note 100 had replaced a held note, so the notes themselves are
  // checked too.
  for (const Voice& voice : engine.voices()) EXPECT_NE(voice.note, 100);

  // A releasing voice is not stolen: the note is dropped until the release frees it.
  engine.noteOff(45);
  engine.noteOn(100, 100);
  EXPECT_TRUE(engine.voices()[5].releasing);
  EXPECT_EQ(engine.voices()[5].note, 45);
  engine.voices()[5].releasing = false;  // as the end of the release does
  // A leftover position, so that the 0.0 below shows the new note starting from the beginning of
  // its sample.
  engine.voices()[5].position = 123.0;
  engine.noteOn(100, 100);
  EXPECT_TRUE(engine.voices()[5].active);
  EXPECT_EQ(engine.voices()[5].note, 100);
  EXPECT_EQ(engine.voices()[5].position, 0.0);
}

TEST(VoicePool, ANoteOffReleasesEveryHeldVoiceOfItsNote) {
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  engine.noteOn(60, 100);
  engine.noteOn(60, 90);
  engine.noteOn(61, 90);
  engine.noteOff(60);
  EXPECT_TRUE(engine.voices()[0].releasing);
  EXPECT_TRUE(engine.voices()[1].releasing);
  // The note-off only marks the voice. Its level is still full here, as nothing has been rendered
  // since.
  EXPECT_EQ(engine.voices()[0].level, 1.0);
  EXPECT_TRUE(engine.voices()[2].active);
}

TEST(VoicePool, ANoteOffForANoteNotHeldChangesNothing) {
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  engine.noteOn(60, 100);
  engine.noteOff(60);
  // Puts the release partway through, so a repeated note-off that started it again at another
  // level would show.
  engine.voices()[0].level = 0.5;
  engine.noteOff(60);
  engine.noteOff(61);
  EXPECT_TRUE(engine.voices()[0].releasing);
  EXPECT_FALSE(engine.voices()[0].active);
  EXPECT_EQ(engine.voices()[0].level, 0.5);
}

TEST(VoicePool, NoteOffMinusOneFreesHeldVoicesWithoutARelease) {
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  engine.noteOn(60, 100);
  engine.noteOn(61, 100);
  engine.noteOff(61);
  // Voice 0 is held and voice 1 is partway through its release, so one call shows both outcomes:
  // the held voice is freed at once, the releasing one keeps its state and level.
  engine.voices()[1].level = 0.25;
  engine.noteOff(-1);
  EXPECT_FALSE(engine.voices()[0].active);
  EXPECT_FALSE(engine.voices()[0].releasing);
  EXPECT_TRUE(engine.voices()[1].releasing);
  EXPECT_EQ(engine.voices()[1].level, 0.25);
}

TEST(VoicePool, NotesFindTheirSampleThroughTheKeyMap) {
  auto instrument = makeInstrument();
  fill16(instrument->slot(7, 523.25), {11, 22, 33});
  fill16(instrument->slot(0, 440.0), {-5});
  instrument->engine.setKeySlot(64, 7);
  EXPECT_EQ(instrument->engine.noteFrame(64, 2, 1), 0);  // published, not yet taken
  instrument->engine.takeSettings();                     // as the next segment does
  EXPECT_EQ(instrument->engine.noteRootFrequency(64), 523.25);
  EXPECT_EQ(instrument->engine.noteFrame(64, 2, 1), 33);
  // Frame 3 is one past the last of the three frames and reads as silence.
  EXPECT_EQ(instrument->engine.noteFrame(64, 3, 0), 0);
  // Key 65 was never given a slot, so it plays slot 0, with that slot's root frequency and its
  // single frame of -5.
  EXPECT_EQ(instrument->engine.noteRootFrequency(65), 440.0);
  EXPECT_EQ(instrument->engine.noteFrame(65, 0, 0), -5);
}

}  // namespace
}  // namespace quintarello::test
