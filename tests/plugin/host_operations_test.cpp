// What a host reads and sets through the loaded module: opcode answers, identity and
// capability texts, the two parameters with their texts, and the program names.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "plugin/module_host.h"
#include "plugin/sample_data.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

using namespace vst;

// The host value of the bend range is its semitones times this, so 24 semitones read as 2.0. The
// tests multiply in double and narrow to float last, because they compare the results exactly.
constexpr double kTwelfth = 0.08333333333333333;

// One module and one instrument for the whole suite: the operations here keep no state that
// one case could leave behind for the next, apart from what each case sets itself.
class HostOperationsTest : public ::testing::Test {
 protected:
  // The data set is written first, since the instrument reads it while it is being created. A
  // failed creation is not reported here but by the check in SetUp, before each case.
  static void SetUpTestSuite() {
    temp = new TempDir();
    writeSampleData(temp->path());
    module = new LoadedModule(temp->path());
    effect = module->create();
  }
  // The order matters: effClose runs code inside the module, so the instrument must be closed
  // before the module goes, and the folder that holds both is removed last.
  static void TearDownTestSuite() {
    if (effect != nullptr) dispatch(effect, effClose);
    delete module;
    delete temp;
  }
  // Selecting program 0 puts both parameters back to that program's values, volume 1.0 and bend
  // range 2, whatever the previous case set. It does not restore a changed program name.
  void SetUp() override {
    ASSERT_NE(effect, nullptr);
    dispatch(effect, effSetProgram, 0, 0);
  }

  // Fills the buffer with 'x' before the call and returns 63 bytes of it, zeros included, so that
  // a caller can tell the bytes the instrument wrote from those it left alone. The opcode's own
  // answer is dropped.
  static std::string text(std::int32_t opcode, std::int32_t index = 0) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    dispatch(effect, opcode, index, 0, buffer);
    return std::string(buffer, 63);
  }
  static std::string display(std::int32_t index) {
    return cString(text(effGetParamDisplay, index));
  }
  // The part before the first zero. Without a zero, find gives npos and the whole string comes
  // back, so a missing terminator makes the comparison fail.
  static std::string cString(const std::string& s) { return s.substr(0, s.find('\0')); }
  // Controllers 101 and 100 at zero select registered parameter 0, the bend range; controller 6
  // then gives the semitones and 38 the fine part. All four fall on frame 0, so their order in the
  // list is what counts. One frame is rendered to have them handled.
  static void setBendRangeByMidi(int semitones) {
    renderBlock(effect,
                {midiEvent(0, 0xB0, 101, 0), midiEvent(0, 0xB0, 100, 0),
                 midiEvent(0, 0xB0, 6, semitones), midiEvent(0, 0xB0, 38, 0)},
                1);
  }

  static TempDir* temp;
  static LoadedModule* module;
  static AEffect* effect;
};

TempDir* HostOperationsTest::temp = nullptr;
LoadedModule* HostOperationsTest::module = nullptr;
AEffect* HostOperationsTest::effect = nullptr;

TEST_F(HostOperationsTest, OpcodeAnswers) {
  struct Case {
    std::int32_t opcode;
    std::int32_t index;
    std::intptr_t value;
    std::intptr_t answer;
  };
  const Case cases[] = {
      {effGetPlugCategory, 0, 0, kPlugCategSynth},
      {effCanBeAutomated, 0, 0, 1},
      {effCanBeAutomated, 1, 0, 1},
      {effGetVstVersion, 0, 0, 2400},
      {effGetNumMidiInputChannels, 0, 0, 1},
      {effGetNumMidiOutputChannels, 0, 0, 0},
      {effIdentify, 0, 0, 0x4E764566},
      {effGetCurrentMidiProgram, 0, 0, -1},
      {effSetTotalSampleToProcess, 0, 96000, 96000},
      {effGetVendorVersion, 0, 0, 0},
      {effGetChunk, 0, 0, 0},
      {effSetChunk, 0, 0, 0},
      {effEditGetRect, 0, 0, 0},
      {effEditOpen, 0, 0, 0},
      {effGetTailSize, 0, 0, 0},
      {effOpen, 0, 0, 0},
      {effSetBlockSize, 0, 512, 0},
      {effSetBypass, 0, 1, 0},
      {effGetParameterProperties, 0, 0, 0},
  };
  // Every opcode in the table gets a real buffer, so one that writes through the pointer has
  // somewhere to write.
  char scratch[256] = {};
  for (const Case& c : cases) {
    EXPECT_EQ(dispatch(effect, c.opcode, c.index, c.value, scratch), c.answer)
        << "opcode " << c.opcode;
  }
  // Stands apart from the table because the rate travels in the float argument, for which the
  // table has no column.
  EXPECT_EQ(dispatch(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
}

TEST_F(HostOperationsTest, IdentityTexts) {
  for (std::int32_t opcode : {effGetEffectName, effGetProductString}) {
    char name[64];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(dispatch(effect, opcode, 0, 0, name), 1);
    EXPECT_STREQ(name, "Quintarello 1.0");
    // The text has 15 characters and its zero takes the 16th place, so index 16 is the first byte
    // that must stay untouched. For the vendor's 6 characters below it is index 7.
    EXPECT_EQ(name[16], 'x') << "16 places written";
  }
  char vendor[64];
  std::memset(vendor, 'x', sizeof vendor);
  EXPECT_EQ(dispatch(effect, effGetVendorString, 0, 0, vendor), 1);
  EXPECT_STREQ(vendor, "Ombrel");
  EXPECT_EQ(vendor[7], 'x');
}

TEST_F(HostOperationsTest, CapabilitiesAnswerYesOnlyForReceivingEvents) {
  struct Case {
    const char* text;
    std::intptr_t answer;
  };
  // The match is on the whole text and minds case: a plural "s", a capital "R" or a trailing space
  // each turn the answer from 1 into -1.
  const Case cases[] = {
      {"receiveVstEvents", 1},
      {"receiveVstMidiEvent", 1},
      {"receiveVstMidiEvents", -1},
      {"receiveVstTimeInfo", -1},
      {"sendVstEvents", -1},
      {"sendVstMidiEvent", -1},
      {"bypass", -1},
      {"", -1},
      {"ReceiveVstEvents", -1},
      {"receiveVstEvents ", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dispatch(effect, effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer)
        << '"' << c.text << '"';
  }
}

TEST_F(HostOperationsTest, LabelsAndNamesFillNinePlaces) {
  struct Case {
    std::int32_t opcode;
    std::int32_t index;
    const char* expected;
  };
  const Case cases[] = {
      {effGetParamLabel, 0, "dB"},
      {effGetParamLabel, 1, "semitone"},
      {effGetParamName, 0, "Volume"},
      {effGetParamName, 1, "PB.Range"},
  };
  for (const Case& c : cases) {
    const std::string got = text(c.opcode, c.index);
    std::string want(c.expected);
    // The instrument pads with zeros up to nine places: "dB" is followed by seven zeros, while
    // "semitone" has eight characters and leaves room for just one.
    want.resize(9, '\0');
    EXPECT_EQ(got.substr(0, 9), want) << c.expected;
    EXPECT_EQ(got[9], 'x') << "nothing past the 9th place";
  }
}

TEST_F(HostOperationsTest, OtherIndexesGetEmptyTextsAndChangeNothing) {
  effect->setParameter(effect, 0, 0.5f);
  // Index 2 is the first past the two parameters; the others try a negative, a large and the
  // lowest possible index. The write of 0.125 must not reach either real parameter, which the last
  // two checks confirm.
  for (std::int32_t index : {2, -1, 1000, std::numeric_limits<std::int32_t>::min()}) {
    effect->setParameter(effect, index, 0.125f);
    EXPECT_EQ(effect->getParameter(effect, index), 0.0f);
    for (std::int32_t opcode : {effGetParamLabel, effGetParamName, effGetParamDisplay}) {
      const std::string got = text(opcode, index);
      EXPECT_EQ(got[0], '\0');
      EXPECT_EQ(got[1], 'x') << "only the terminating zero";
    }
  }
  EXPECT_EQ(effect->getParameter(effect, 0), 0.5f);
  // Still the 2 semitones that program 0 gave in SetUp.
  EXPECT_EQ(effect->getParameter(effect, 1), static_cast<float>(2 * kTwelfth));
}

TEST_F(HostOperationsTest, VolumeIsStoredBitForBit) {
  const float values[] = {0.0f,
                          -0.0f,
                          0.3f,
                          1.0f,
                          -2.5f,
                          1e30f,
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::infinity(),
                          std::bit_cast<float>(0x7FC01234u)};
  for (float v : values) {
    effect->setParameter(effect, 0, v);
    // The bits are compared, not the floats: as floats, -0.0 equals 0.0, which would hide a lost
    // sign, and a NaN does not even equal itself.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(effect->getParameter(effect, 0)),
              std::bit_cast<std::uint32_t>(v));
  }
}

TEST_F(HostOperationsTest, VolumeDisplayInDecibels) {
  struct Case {
    float volume;
    const char* text;
  };
  // The text is 20 times the base-10 logarithm of the volume, held to eight characters. Digits
  // past that are cut, not rounded: 0.5 is -6.0205999 dB and shows as -6.02059. Zero, negative
  // volumes and NaN, which have no logarithm, show as "-oo".
  const Case cases[] = {
      {1.0f, "0.000000"},      {0.5f, "-6.02059"},
      {0.25f, "-12.0411"},     {0.1f, "-20.0000"},
      {2.0f, "6.020599"},      {10.0f, "20.00000"},
      {0.000001f, "-120.000"}, {0.0f, "-oo"},
      {-1.0f, "-oo"},          {std::numeric_limits<float>::quiet_NaN(), "-oo"},
  };
  for (const Case& c : cases) {
    effect->setParameter(effect, 0, c.volume);
    const std::string got = text(effGetParamDisplay, 0);
    EXPECT_EQ(cString(got), c.text) << "volume " << c.volume;
    EXPECT_EQ(got[9], 'x');
  }
}

TEST_F(HostOperationsTest, BendRangeFromAHostValueTruncatesTowardZero) {
  const std::int32_t most = std::numeric_limits<std::int32_t>::max();
  const std::int32_t least = std::numeric_limits<std::int32_t>::min();
  struct Case {
    float value;
    std::int32_t bendRange;
  };
  // The host value is multiplied by 12 and the fraction dropped: 0.99 gives 11.88 and so 11, -0.1
  // gives -1.2 and so -1, -0.05 gives -0.6 and so 0. The float nearest 7/12 lies just below it,
  // which is why that row ends at 6.
  const Case cases[] = {
      {0.5f, 6},
      {1.0f, 12},
      {0.99f, 11},
      {0.0f, 0},
      {7.0f / 12.0f, 6},
      {-0.05f, 0},
      {-0.1f, -1},
      {2.0f, 24},
      // Outside the 32-bit range the product saturates; NaN gives 0.
      {178956960.0f, 2147483520},
      {1e30f, most},
      {std::numeric_limits<float>::infinity(), most},
      {-1e30f, least},
      {-std::numeric_limits<float>::infinity(), least},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    effect->setParameter(effect, 1, c.value);
    // What reads back is the whole number of semitones over 12, not the value written: after 0.99
    // the host sees 11/12.
    EXPECT_EQ(effect->getParameter(effect, 1), static_cast<float>(c.bendRange * kTwelfth))
        << "host value " << c.value;
  }
  effect->setParameter(effect, 1, 1e30f);
  // The stored range is larger, but the text has eight characters at most. The minus sign takes
  // one of them, which leaves seven nines for a negative range.
  EXPECT_EQ(display(1), "99999999");
  effect->setParameter(effect, 1, -1e30f);
  EXPECT_EQ(display(1), "-9999999");
}

// For 5, 7 and 10 the float nearest to range/12 is slightly too small, so writing back the value
// just read truncates to one semitone less. MIDI sets the range to begin with, because it takes
// whole semitones and avoids that loss.
TEST_F(HostOperationsTest, BendRangesSurviveAReadAndWriteBackExceptFiveSevenAndTen) {
  for (int range = 0; range <= 12; ++range) {
    setBendRangeByMidi(range);
    const float host = effect->getParameter(effect, 1);
    effect->setParameter(effect, 1, host);
    const int expected = (range == 5 || range == 7 || range == 10) ? range - 1 : range;
    EXPECT_EQ(display(1), std::to_string(expected)) << "bend range " << range;
  }
}

TEST_F(HostOperationsTest, BendRangeDisplayAndValueFollowEveryWriter) {
  EXPECT_EQ(display(1), "2");
  EXPECT_EQ(effect->getParameter(effect, 1), static_cast<float>(1.0 / 6.0));
  setBendRangeByMidi(24);
  EXPECT_EQ(display(1), "24");
  EXPECT_EQ(effect->getParameter(effect, 1), 2.0f);
  dispatch(effect, effSetProgram, 0, 1);
  EXPECT_EQ(display(1), "12");
  // A bend range from the program file too wide for the text shows the widest that fits.
  dispatch(effect, effSetProgram, 0, 2);
  EXPECT_EQ(display(1), "99999999");
  // Only the text is limited; the parameter value still comes from the full range.
  EXPECT_EQ(effect->getParameter(effect, 1), static_cast<float>(123456789 * kTwelfth));
  effect->setParameter(effect, 1, -0.5f);
  EXPECT_EQ(display(1), "-6");
}

TEST_F(HostOperationsTest, VolumeFollowsControllerSevenAndProgramSelection) {
  renderBlock(effect, {midiEvent(0, 0xB0, 7, 64)}, 1);
  // 64/127 has no exact float, so this comparison allows for rounding, unlike the exact ones on
  // the program's 0.5.
  EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 64.0f / 127.0f);
  dispatch(effect, effSetProgram, 0, 1);
  EXPECT_EQ(effect->getParameter(effect, 0), 0.5f);
  effect->setParameter(effect, 0, 0.9f);
  dispatch(effect, effSetProgram, 0, 1);
  EXPECT_EQ(effect->getParameter(effect, 0), 0.5f) << "selecting again restores the program's";
}

TEST_F(HostOperationsTest, ProgramSelectionAndNames) {
  dispatch(effect, effSetProgram, 0, 2);
  EXPECT_EQ(dispatch(effect, effGetProgram), 2);
  // Programs run from 0 to 128. A selection outside that range is ignored, yet answers 0 just as a
  // good one does, so only effGetProgram can tell them apart.
  EXPECT_EQ(dispatch(effect, effSetProgram, 0, 129), 0);
  EXPECT_EQ(dispatch(effect, effSetProgram, 0, 200), 0);
  EXPECT_EQ(dispatch(effect, effSetProgram, 0, -1), 0);
  EXPECT_EQ(dispatch(effect, effGetProgram), 2);
  EXPECT_EQ(effect->getParameter(effect, 0), 0.25f);

  std::string name = text(effGetProgramName);
  // Nine characters and sixteen zeros make 25 bytes: the name is padded to its full width, not
  // just terminated.
  EXPECT_EQ(name.substr(0, 25), std::string("Wide Bend").append(16, '\0'));
  EXPECT_EQ(name[25], 'x');

  char longName[] = "A name of thirty characters!!";
  EXPECT_EQ(dispatch(effect, effSetProgramName, 0, 0, longName), 0);
  // A name keeps 24 characters and a zero, so this text of 29 loses its last five.
  EXPECT_EQ(cString(text(effGetProgramName)), "A name of thirty charact");
  EXPECT_EQ(cString(text(effGetProgramNameIndexed, 2)), "A name of thirty charact");
  EXPECT_EQ(cString(text(effGetProgramNameIndexed, 1)), "Soft Pad");
  // The instrument is shared by the suite and SetUp does not undo a rename, so the name is put
  // back here.
  char restore[] = "Wide Bend";
  dispatch(effect, effSetProgramName, 0, 0, restore);

  // The category passed as the value makes no difference to the name returned.
  for (std::intptr_t category : {0, 5, -1}) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(dispatch(effect, effGetProgramNameIndexed, 0, category, buffer), 1);
    EXPECT_STREQ(buffer, "Ramp Organ");
  }
  for (std::int32_t index : {129, -1}) {
    const std::string untouched = text(effGetProgramNameIndexed, index);
    EXPECT_EQ(untouched, std::string(63, 'x'));
    // Left unset because it is not read: text() above showed that nothing is written, and this
    // second call is needed for the answer, which text() drops.
    char buffer[32];
    EXPECT_EQ(dispatch(effect, effGetProgramNameIndexed, index, 0, buffer), 0);
  }
}

}  // namespace
}  // namespace quintarello::test
