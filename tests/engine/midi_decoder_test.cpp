// Decoding MIDI channel messages into voices and channel state, and the module-wide
// registered-parameter state.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "engine/registered_parameters.h"
#include "engine_fixture.h"

namespace quintarello::test {
namespace {

// Sends raw MIDI messages to a SoundEngine and checks the voices, bend, volume, expression and
// bend range that come out. send() hands messages over in order, which matters: voices are taken
// in turn, and controllers 101, 100, 6 and 38 take effect together once all four have arrived.
// Those four values are kept outside the engine and read through registeredParameterValues(),
// where -1 means not waiting, so a sequence begun on one engine can be completed on another.
struct Message {
  int status;
  int data1;
  int data2;
};

void send(SoundEngine& engine, const std::vector<Message>& messages) {
  for (const Message& m : messages) engine.applyMidiMessage(m.status, m.data1, m.data2);
}

TEST(MidiDecoder, NotesOnEveryChannelAlike) {
  for (int channel : {0, 15}) {
    auto instrument = makeInstrument();
    SoundEngine& engine = instrument->engine;
    // Voices fill from index 0, so a fresh instrument per channel keeps the indices below valid.
    // Velocity 1 is the lowest that still starts a note.
    send(engine, {{0x90 | channel, 60, 100}, {0x90 | channel, 62, 1}});
    EXPECT_TRUE(engine.voices()[0].active);
    EXPECT_EQ(engine.voices()[0].note, 60);
    EXPECT_EQ(engine.voices()[0].velocity, 100);
    EXPECT_EQ(engine.voices()[1].note, 62);
    // Note on with velocity 0 releases; note off releases whatever its velocity.
    send(engine, {{0x90 | channel, 60, 0}, {0x80 | channel, 62, 127}});
    EXPECT_TRUE(engine.voices()[0].releasing);
    EXPECT_TRUE(engine.voices()[1].releasing);
  }
}

TEST(MidiDecoder, BytesArriveAsSignedValuesAndOnlyTheirLowBitsCount) {
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  // 0x90 widened from a signed byte is -112; note 60 | 0x80 and velocity 100 | 0x80.
  engine.applyMidiMessage(-112, static_cast<signed char>(0xBC), static_cast<signed char>(0xE4));
  EXPECT_EQ(engine.voices()[0].note, 60);
  EXPECT_EQ(engine.voices()[0].velocity, 100);
  // Only the low byte of the status counts, 0x80, a note off on channel 0. The note is the low
  // seven bits of the data, here 60.
  engine.applyMidiMessage(0x7FFFFF80, 0x12345600 | 60, 0);
  EXPECT_TRUE(engine.voices()[0].releasing);
}

// The value is data1 + 128 x data2 - 8192: 0x7F, 0x3F gives 127 + 8064 - 8192 = -1. The range is
// lopsided, -8192 to 8191.
TEST(MidiDecoder, PitchBendIsFourteenBitsAroundTheCentre) {
  struct Case {
    int data1, data2, pitchBend;
  };
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  for (const Case& c : {Case{0x00, 0x40, 0}, Case{0x7F, 0x7F, 8191}, Case{0x00, 0x00, -8192},
                        Case{0x01, 0x40, 1}, Case{0x7F, 0x3F, -1}}) {
    engine.applyMidiMessage(0xE5, c.data1, c.data2);
    EXPECT_EQ(engine.pitchBend, c.pitchBend) << c.data1 << "," << c.data2;
  }
}

TEST(MidiDecoder, VolumeAndExpressionAreTheNearestFloatToValueOver127) {
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  for (int value = 0; value < 128; ++value) {
    // The comparison is exact, so an engine that multiplied by a rounded 1/127 could miss by the
    // last bit.
    const float expected = static_cast<float>(value) / 127.0f;  // correctly rounded
    engine.applyMidiMessage(0xB0, 7, value);
    EXPECT_EQ(engine.volume.load(), expected) << value;
    engine.applyMidiMessage(0xBF, 11, value);
    EXPECT_EQ(engine.expression, expected) << value;
  }
  EXPECT_EQ(engine.volume.load(), 1.0f);
}

TEST(MidiDecoder, MessagesItDoesNotAnswerChangeNothing) {
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  // Moves the bend to 16 + 80 x 128 - 8192 = 2064 and the volume to 90/127, so that an unwanted
  // reset of either would show.
  send(engine, {{0x90, 60, 100}, {0xE0, 0x10, 0x50}, {0xB0, 7, 90}});
  const auto before = engine.voices();
  const int bend = engine.pitchBend;
  const float volume = engine.volume;
  // Key pressure, program change, channel pressure, system messages, a status without its top bit,
  // and unanswered controllers. 98 and 99 select non-registered parameters and must leave the bend
  // range at 2.
  send(engine, {{0xA0, 60, 10},
                {0xC0, 5, 0},
                {0xD0, 70, 0},
                {0xF0, 1, 2},
                {0xF8, 0, 0},
                {0x40, 60, 100},
                {0xB0, 64, 127},
                {0xB0, 1, 99},
                {0xB0, 98, 0},
                {0xB0, 99, 0}});
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(engine.voices()[i].active, before[i].active);
    EXPECT_EQ(engine.voices()[i].note, before[i].note);
  }
  EXPECT_EQ(engine.pitchBend, bend);
  EXPECT_EQ(engine.volume.load(), volume);
  EXPECT_EQ(engine.bendRange.load(), 2);
}

TEST(MidiDecoder, AllNotesOffAndAllSoundOffFreeHeldVoicesAndLeaveReleasesFading) {
  for (int controller : {120, 123}) {
    auto instrument = makeInstrument();
    SoundEngine& engine = instrument->engine;
    // Voice 0 is held and voice 1 already releasing when the controller arrives, on channel 3
    // although the notes came on channel 0. No frames are rendered in between, so the release
    // level is still 1.0.
    send(engine, {{0x90, 60, 100}, {0x90, 62, 100}, {0x80, 62, 0}, {0xB3, controller, 0}});
    EXPECT_FALSE(engine.voices()[0].active);
    EXPECT_FALSE(engine.voices()[0].releasing);
    EXPECT_TRUE(engine.voices()[1].releasing);
    EXPECT_EQ(engine.voices()[1].level, 1.0);
  }
}

// Every status byte with every first data byte and a spread of second data bytes, as the signed
// values they arrive as: no undefined behaviour, and the state stays in its ranges.
TEST(MidiDecoder, EveryByteValueInEveryPositionKeepsTheStateInRange) {
  auto instrument = makeInstrument();
  SoundEngine& engine = instrument->engine;
  for (int status = -128; status < 128; ++status) {
    for (int data1 = -128; data1 < 128; ++data1) {
      for (int data2 : {-128, -1, 0, 1, 63, 64, 127}) {
        // One engine takes all 256 x 256 x 7 = 458752 messages, so the ranges are checked on state
        // that has built up. ASSERT ends the test at the first breach.
        engine.applyMidiMessage(status, data1, data2);
        ASSERT_GE(engine.pitchBend, -8192);
        ASSERT_LE(engine.pitchBend, 8191);
        ASSERT_GE(engine.volume.load(), 0.0f);
        ASSERT_LE(engine.volume.load(), 1.0f);
        ASSERT_GE(engine.expression, 0.0f);
        ASSERT_LE(engine.expression, 1.0f);
        ASSERT_GE(engine.bendRange.load(), 0);
        ASSERT_LE(engine.bendRange.load(), 127);
      }
    }
  }
  for (const Voice& voice : engine.voices()) {
    EXPECT_FALSE(voice.active && voice.releasing);
    EXPECT_GE(voice.note, 0);
    EXPECT_LE(voice.note, 127);
    if (voice.active) {
      EXPECT_GE(voice.velocity, 1);
      EXPECT_LE(voice.velocity, 127);
    }
  }
  const RegisteredParameterValues values = registeredParameterValues();
  for (int value : {values.rpnMsb, values.rpnLsb, values.dataEntryMsb}) {
    EXPECT_GE(value, -1);
    EXPECT_LE(value, 127);
  }
  // Controller 38 leaves only a mark of its arrival: the sweep sends it 63 and 127 too, yet 0 is
  // the one value accepted besides -1.
  EXPECT_TRUE(values.dataEntryLsb == -1 || values.dataEntryLsb == 0);
}

struct RpnCase {
  const char* what;
  std::vector<Message> messages;
  int bendRange;  // after the last message; starts at 2
};

// Rows are named by what they show, so that their names stay the same from build to build.
void PrintTo(const RpnCase& c, std::ostream* out) {
  *out << c.what;
}

class RegisteredParameters : public ::testing::TestWithParam<RpnCase> {};

// The range changes when all four values are waiting and the parameter number is 0, 0; the four
// are then cleared. With another parameter number they stay waiting.
TEST_P(RegisteredParameters, SetTheBendRangeOnlyWhenAllFourArrive) {
  const RpnCase& c = GetParam();
  auto instrument = makeInstrument();
  send(instrument->engine, c.messages);
  EXPECT_EQ(instrument->engine.bendRange.load(), c.bendRange) << c.what;
}

// Two rows traced: after 6 = 12 completes a set, a later 6 = 7 waits alone and the range stays 12.
// With parameter 1 selected, 6 = 64 has no effect until 100 = 0 arrives, which then sets 64.
INSTANTIATE_TEST_SUITE_P(
    Sequences, RegisteredParameters,
    ::testing::Values(
        RpnCase{
            "101, 100, 6, 38", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xB0, 38, 0}}, 12},
        RpnCase{
            "38, 6, 100, 101", {{0xB0, 38, 0}, {0xB0, 6, 12}, {0xB0, 100, 0}, {0xB0, 101, 0}}, 12},
        RpnCase{"the cents value does not matter",
                {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 24}, {0xB0, 38, 99}},
                24},
        RpnCase{"on any channel", {{0xB4, 101, 0}, {0xB9, 100, 0}, {0xBF, 6, 7}, {0xB0, 38, 0}}, 7},
        RpnCase{"without 38 nothing", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}}, 2},
        RpnCase{"other controllers in between",
                {{0xB0, 101, 0}, {0xB0, 7, 50}, {0xB0, 100, 0}, {0xB0, 6, 0}, {0xB0, 38, 0}},
                0},
        RpnCase{"a change uses the four up",
                {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xB0, 38, 0}, {0xB0, 6, 7}},
                12},
        RpnCase{"parameter 1 selected: nothing",
                {{0xB0, 101, 0}, {0xB0, 100, 1}, {0xB0, 6, 64}, {0xB0, 38, 0}},
                2},
        RpnCase{"waiting data entry completes a later selection of 0",
                {{0xB0, 101, 0}, {0xB0, 100, 1}, {0xB0, 6, 64}, {0xB0, 38, 0}, {0xB0, 100, 0}},
                64},
        RpnCase{"the null parameter number does nothing",
                {{0xB0, 101, 127}, {0xB0, 100, 127}, {0xB0, 6, 5}, {0xB0, 38, 0}},
                2},
        RpnCase{"the last value of each counts",
                {{0xB0, 6, 3}, {0xB0, 101, 0}, {0xB0, 6, 9}, {0xB0, 100, 0}, {0xB0, 38, 0}},
                9}));

TEST(RegisteredParameters, AreSharedByEveryInstrumentOfTheModule) {
  auto first = makeInstrument();
  // Declared before the engine built on it, and so destroyed after it.
  SampleLibrary library;
  SoundEngine second(library);
  send(first->engine, {{0xB0, 101, 0}, {0xB0, 100, 0}});
  EXPECT_EQ(registeredParameterValues().rpnMsb, 0);
  send(second, {{0xB0, 6, 5}, {0xB0, 38, 0}});
  // The range goes to the engine that receives the completing message, here the second.
  EXPECT_EQ(second.bendRange.load(), 5);
  EXPECT_EQ(first->engine.bendRange.load(), 2);
  const RegisteredParameterValues values = registeredParameterValues();
  EXPECT_EQ(values.rpnMsb, -1);
  EXPECT_EQ(values.rpnLsb, -1);
  EXPECT_EQ(values.dataEntryMsb, -1);
  EXPECT_EQ(values.dataEntryLsb, -1);
}

}  // namespace
}  // namespace quintarello::test
