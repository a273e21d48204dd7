// The base classes as a host meets them: everything goes through the AEffect record's
// function pointers, with a small plug-in that records which virtual operations ran.

#include "vst/audio_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vst;

// The arguments of one call from the plug-in to the host, kept so that tests can compare each of
// them.
struct HostCall {
  AEffect* effect;
  std::int32_t opcode;
  std::int32_t index;
  std::intptr_t value;
  void* ptr;
  float opt;
};

// Global because the host callback is a plain function with no context of its own; SetUp empties
// it before each test.
std::vector<HostCall> hostCalls;

// Records every call, then answers 2400 to the version question and 0 to the rest.
std::intptr_t recordingHost(AEffect* effect, std::int32_t opcode, std::int32_t index,
                            std::intptr_t value, void* ptr, float opt) {
  hostCalls.push_back({effect, opcode, index, value, ptr, opt});
  return opcode == audioMasterVersion ? 2400 : 0;
}

// Lifetime events of TestEffect, kept outside the object so they survive effClose.
std::vector<std::string> lifeEvents;

// A plug-in with 5 programs and 3 parameters. Overrides note their calls in the object's own
// vectors, and some also run the base version so that its effect can be tested. Operations not
// overridden here show the base defaults.
class TestEffect : public AudioEffectX {
 public:
  explicit TestEffect(AudioMasterCallback host = &recordingHost) : AudioEffectX(host, 5, 3) {}
  ~TestEffect() override { lifeEvents.push_back("destroyed"); }

  // Noted in the global list, since effClose destroys the object and its own vectors with it.
  void close() override { lifeEvents.push_back("close"); }
  void open() override { calls.push_back("open"); }
  void suspend() override {
    calls.push_back("suspend");
    AudioEffectX::suspend();
  }
  void resume() override {
    calls.push_back("resume");
    AudioEffectX::resume();
  }
  void setProgram(std::int32_t program) override {
    programs.push_back(program);
    AudioEffectX::setProgram(program);
  }
  void getParameterName(std::int32_t index, char* text) override {
    calls.push_back("name " + std::to_string(index));
    std::strcpy(text, "Gain");
  }
  std::int32_t processEvents(VstEvents* events) override {
    calls.push_back("events " + std::to_string(events->numEvents));
    // Differs from the 0 that the dispatcher gives for a null event list, so the answer shows
    // whether this ran.
    return 1;
  }
  void setParameter(std::int32_t index, float value) override {
    // Throws before noting the call. getParameter throws a runtime_error instead of bad_alloc, so
    // two unrelated exception types meet the interface.
    if (throwing) throw std::bad_alloc();
    calls.push_back("set " + std::to_string(index) + " " + std::to_string(value));
  }
  float getParameter(std::int32_t index) override {
    if (throwing) throw std::runtime_error("no");
    return static_cast<float>(index) / 4.0f;
  }
  void processReplacing(float**, float** outputs, std::int32_t frames) override {
    if (throwing) throw std::bad_alloc();
    // Fills exactly two outputs and never reads the inputs, which is why tests may pass null for
    // them.
    for (int i = 0; i < frames; ++i) outputs[0][i] = outputs[1][i] = 0.5f;
  }
  std::int32_t canDo(const char* text) override {
    if (throwing) throw std::bad_alloc();
    // Answers 1 or -1 but never 0, so a 0 from the dispatcher means that this was not reached or
    // that it threw.
    return std::strcmp(text, "yes") == 0 ? 1 : -1;
  }

  // Let the tests read the values the base class stored, which they could not name from outside.
  float storedSampleRate() const { return sampleRate; }
  std::int32_t storedBlockSize() const { return blockSize; }

  bool throwing = false;
  std::vector<std::string> calls;
  std::vector<std::int32_t> programs;
};

// Calls through the record's function pointer as a host does; the defaults spare tests the
// arguments an opcode does not use.
std::intptr_t dispatch(AEffect* effect, std::int32_t opcode, std::int32_t index = 0,
                       std::intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// Empties the global records before each test. A plug-in's destructor adds to lifeEvents at the
// end of a test, so without this one test's entries would show up in the next.
class AudioEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostCalls.clear();
    lifeEvents.clear();
  }
};

// Checks the record right after construction, before any setter has run. The 5 and 3 come from
// TestEffect's constructor call, the other values from the base class.
TEST_F(AudioEffectTest, RecordHoldsTheBaseDefaults) {
  TestEffect plugin;
  AEffect* e = plugin.getAeffect();
  EXPECT_EQ(e->magic, 0x56737450);
  EXPECT_EQ(e->numPrograms, 5);
  EXPECT_EQ(e->numParams, 3);
  EXPECT_EQ(e->numInputs, 1);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->flags, effFlagsCanReplacing);
  EXPECT_EQ(e->ioRatio, 1.0f);
  EXPECT_EQ(e->object, &plugin);
  EXPECT_EQ(e->version, 1);
  EXPECT_EQ(e->uniqueID, 0);
  EXPECT_EQ(e->resvd1, 0);
  EXPECT_EQ(e->resvd2, 0);
  EXPECT_EQ(e->initialDelay, 0);
  EXPECT_EQ(e->user, nullptr);
  for (char c : e->future) EXPECT_EQ(c, 0);
  EXPECT_NE(e->dispatcher, nullptr);
  EXPECT_NE(e->process, nullptr);
  EXPECT_NE(e->setParameter, nullptr);
  EXPECT_NE(e->getParameter, nullptr);
  EXPECT_NE(e->processReplacing, nullptr);
  EXPECT_NE(e->processDoubleReplacing, nullptr);
  EXPECT_TRUE(hostCalls.empty()) << "constructing must not call the host";
}

TEST_F(AudioEffectTest, SettersWriteTheRecord) {
  TestEffect plugin;
  AEffect* e = plugin.getAeffect();
  plugin.setNumInputs(0);
  plugin.setNumOutputs(6);
  plugin.setUniqueID(fourCharCode('Q', 'Z', '0', '2'));
  plugin.isSynth(true);
  EXPECT_EQ(e->numInputs, 0);
  EXPECT_EQ(e->numOutputs, 6);
  // The first character lands in the highest byte: Q, Z, 0, 2 are 0x51, 0x5A, 0x30, 0x32.
  EXPECT_EQ(e->uniqueID, 0x515A3032);
  EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsIsSynth);
  plugin.canProcessReplacing(false);
  // Each flag is a bit of its own: clearing one must leave the other set.
  EXPECT_EQ(e->flags, effFlagsIsSynth);
  plugin.isSynth(false);
  plugin.canProcessReplacing(true);
  EXPECT_EQ(e->flags, effFlagsCanReplacing);
}

// Sends opcodes whose answers come from the base class and compares each with a table. TestEffect
// must not override any operation reached here except open, or the check of its calls below fails.
TEST_F(AudioEffectTest, OpcodesLeftToTheBaseGiveTheirAnswers) {
  TestEffect plugin;
  AEffect* e = plugin.getAeffect();
  struct Case {
    std::int32_t opcode;
    std::intptr_t value;
    std::intptr_t answer;
  };
  // The widest value shows that the answer keeps the full pointer width and is not cut to 32 bits
  // on the way.
  const std::intptr_t big = std::numeric_limits<std::intptr_t>::max();
  const Case cases[] = {
      {effOpen, 0, 0},
      {effIdentify, 0, 1316373862},
      {effGetChunk, 0, 0},
      {effSetChunk, 0, 0},
      {effCanBeAutomated, 0, 1},
      {effGetPlugCategory, 0, kPlugCategUnknown},
      {effGetVendorVersion, 0, 0},
      {effGetVstVersion, 0, 2400},
      {effGetCurrentMidiProgram, 0, -1},
      {effSetTotalSampleToProcess, 48000, 48000},
      {effSetTotalSampleToProcess, big, big},
      {effSetTotalSampleToProcess, -7, -7},
      {effEditGetRect, 0, 0},
      {effEditOpen, 0, 0},
      {effEditClose, 0, 0},
      {effEditIdle, 0, 0},
      {effEditKeyDown, 0, 0},
      {effEditKeyUp, 0, 0},
      {effSetEditKnob, 0, 0},
      {effGetTailSize, 0, 0},
      {effSetBypass, 1, 0},
      {effString2Parameter, 0, 0},
      {effGetNumMidiInputChannels, 0, 0},
      {effGetNumMidiOutputChannels, 0, 0},
      {effGetProgramNameIndexed, 0, 0},
      {effGetEffectName, 0, 0},
      {effSetProcessPrecision, 1, 0},
      {80, 0, 0},
      {-1, 0, 0},
      {100000, 0, 0},
  };
  char buffer[64] = {};
  // Each opcode gets a real buffer, so a 0 here is the base's own answer and not the one for a
  // null pointer.
  for (const Case& c : cases) {
    EXPECT_EQ(dispatch(e, c.opcode, 0, c.value, buffer), c.answer) << "opcode " << c.opcode;
  }
  // Only effOpen reaches a recorded override, and the host stays unasked, so the 2400 for
  // effGetVstVersion is the plug-in's own.
  EXPECT_EQ(plugin.calls, std::vector<std::string>{"open"});
  EXPECT_TRUE(hostCalls.empty());

  plugin.isSynth(true);
  EXPECT_EQ(dispatch(e, effGetPlugCategory), kPlugCategSynth);
}

TEST_F(AudioEffectTest, SetProgramOnlyBelowTheProgramCountInASignedComparison) {
  TestEffect plugin;  // 5 programs
  AEffect* e = plugin.getAeffect();
  // With 5 programs, 0 and 4 pass while 5, 200 and the maximum are dropped without a call. -1
  // passes too, being below 5 when compared as signed.
  const std::intptr_t values[] = {0, 4, 5, 200, -1, std::numeric_limits<std::intptr_t>::max()};
  for (std::intptr_t value : values) EXPECT_EQ(dispatch(e, effSetProgram, 0, value), 0);
  EXPECT_EQ(plugin.programs, (std::vector<std::int32_t>{0, 4, -1}));
  // The base stored the last program let through, even though it is negative.
  EXPECT_EQ(dispatch(e, effGetProgram), -1);

  // Where a pointer has 32 bits the value below cannot be represented, so the check is compiled
  // for wider ones only.
  if constexpr (sizeof(std::intptr_t) > sizeof(std::int32_t)) {
    // Cut to 32 bits this would be program 3; it must stay an invalid, negative number.
    plugin.programs.clear();
    // This is -4294967293, whose low 32 bits are 3. It is below the program count and so gets
    // through, but must arrive as the smallest 32-bit number.
    dispatch(e, effSetProgram, 0, static_cast<std::intptr_t>(-(std::int64_t{1} << 32) + 3));
    EXPECT_EQ(plugin.programs, std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min()});
  }
}

TEST_F(AudioEffectTest, SampleRateAndBlockSizeAreStored) {
  TestEffect plugin;
  AEffect* e = plugin.getAeffect();
  // The rate travels in the float argument and the block size in the value argument; the accessors
  // read back what the base kept.
  EXPECT_EQ(dispatch(e, effSetSampleRate, 0, 0, nullptr, 96000.0f), 0);
  EXPECT_EQ(dispatch(e, effSetBlockSize, 0, 333), 0);
  EXPECT_EQ(plugin.storedSampleRate(), 96000.0f);
  EXPECT_EQ(plugin.storedBlockSize(), 333);
}

// A value of 0 means suspend and any other tried here means resume. Only a resume with the synth
// flag set calls the host, and it does so each time, even when no suspend came between.
TEST_F(AudioEffectTest, ResumeOfASynthAsksForMidiAndSuspendDoesNothing) {
  TestEffect plugin;
  AEffect* e = plugin.getAeffect();
  EXPECT_EQ(dispatch(e, effMainsChanged, 0, 0), 0);
  EXPECT_EQ(dispatch(e, effMainsChanged, 0, 1), 0);
  EXPECT_TRUE(hostCalls.empty()) << "a plug-in not flagged as synth does not ask";

  plugin.isSynth(true);
  EXPECT_EQ(dispatch(e, effMainsChanged, 0, 0), 0);
  EXPECT_TRUE(hostCalls.empty());
  EXPECT_EQ(dispatch(e, effMainsChanged, 0, 1), 0);
  // 7 counts as on just like 1, giving the second host call expected below.
  EXPECT_EQ(dispatch(e, effMainsChanged, 0, 7), 0);
  ASSERT_EQ(hostCalls.size(), 2u);
  for (const HostCall& call : hostCalls) {
    EXPECT_EQ(call.effect, e);
    EXPECT_EQ(call.opcode, audioMasterWantMidi);
    EXPECT_EQ(call.index, 0);
    EXPECT_EQ(call.value, 1);
    EXPECT_EQ(call.ptr, nullptr);
    EXPECT_EQ(call.opt, 0.0f);
  }
  EXPECT_EQ(plugin.calls,
            (std::vector<std::string>{"suspend", "resume", "suspend", "resume", "resume"}));
}

TEST_F(AudioEffectTest, WithoutAHostCallbackResumeCallsNobody) {
  // With no host to call, the request for events must report false rather than jump through a null
  // pointer.
  TestEffect plugin(nullptr);
  plugin.isSynth(true);
  EXPECT_EQ(dispatch(plugin.getAeffect(), effMainsChanged, 0, 1), 0);
  EXPECT_FALSE(plugin.wantEvents());
}

TEST_F(AudioEffectTest, CloseCallsCloseThenDestroysAndAnswersOne) {
  // On the heap because effClose deletes the object. Neither plugin nor e may be touched after the
  // dispatch, so the outcome is read from lifeEvents.
  auto* plugin = new TestEffect();
  AEffect* e = plugin->getAeffect();
  EXPECT_EQ(dispatch(e, effClose), 1);
  EXPECT_EQ(lifeEvents, (std::vector<std::string>{"close", "destroyed"}));
}

TEST_F(AudioEffectTest, OpcodesReachTheVirtualOperationsWithTheirArguments) {
  TestEffect plugin;
  AEffect* e = plugin.getAeffect();
  char text[16];
  // The filler makes visible how far a callee writes: after an empty text, place 0 is the
  // terminator and place 1 must still be x.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(dispatch(e, effGetParamName, 2, 0, text), 0);
  EXPECT_STREQ(text, "Gain");

  // The base defaults write an empty text and nothing more.
  for (std::int32_t opcode : {effGetParamLabel, effGetParamDisplay, effGetProgramName}) {
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(dispatch(e, opcode, 1, 0, text), 0);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[1], 'x');
  }

  VstEvents events{};
  // An empty list is enough, as the override reads nothing but the count.
  events.numEvents = 0;
  EXPECT_EQ(dispatch(e, effProcessEvents, 0, 0, &events), 1);
  EXPECT_EQ(dispatch(e, effCanDo, 0, 0, const_cast<char*>("yes")), 1);
  EXPECT_EQ(dispatch(e, effCanDo, 0, 0, const_cast<char*>("no")), -1);

  // A null pointer where a buffer or record belongs reaches no operation.
  for (std::int32_t opcode :
       {effGetParamName, effGetParamLabel, effGetParamDisplay, effGetProgramName, effSetProgramName,
        effProcessEvents, effCanDo, effGetEffectName, effGetVendorString, effGetProductString,
        effGetProgramNameIndexed}) {
    EXPECT_EQ(dispatch(e, opcode, 0, 0, nullptr), 0) << "opcode " << opcode;
  }
  // Neither null call for a name nor for events added an entry. canDo keeps no record, but its 0
  // above proves the same, since the override answers 1 or -1.
  EXPECT_EQ(plugin.calls, (std::vector<std::string>{"name 2", "events 0"}));
}

TEST_F(AudioEffectTest, SpeakerArrangementNullsBothPointers) {
  TestEffect plugin;
  int dummyIn = 0, dummyOut = 0;
  // The opcode takes the addresses of two pointers, one in the value argument and one in ptr. Both
  // start out non-null so that the clearing can be seen.
  void* input = &dummyIn;
  void* output = &dummyOut;
  EXPECT_EQ(dispatch(plugin.getAeffect(), effGetSpeakerArrangement, 0,
                     reinterpret_cast<std::intptr_t>(&input), &output),
            0);
  EXPECT_EQ(input, nullptr);
  EXPECT_EQ(output, nullptr);
  // With both addresses null it must answer 0 and write nothing.
  EXPECT_EQ(dispatch(plugin.getAeffect(), effGetSpeakerArrangement), 0);
}

TEST_F(AudioEffectTest, ParameterAndAudioFunctionsCallThePlugin) {
  TestEffect plugin;
  AEffect* e = plugin.getAeffect();
  e->setParameter(e, 1, 0.25f);
  // TestEffect returns a quarter of the index, so parameter 2 reads 0.5.
  EXPECT_EQ(e->getParameter(e, 2), 0.5f);
  float left[4] = {}, right[4] = {};
  float* outputs[2] = {left, right};
  e->processReplacing(e, nullptr, outputs, 4);
  EXPECT_EQ(left[3], 0.5f);
  EXPECT_EQ(right[0], 0.5f);
  EXPECT_EQ(plugin.calls, std::vector<std::string>{"set 1 0.250000"});
}

// TestEffect overrides neither function, so the base versions run. The buffers are filled with 3
// first, which would expose both an added signal and a clearing to zero.
TEST_F(AudioEffectTest, DoubleAndAccumulatingProcessLeaveTheBuffersAlone) {
  TestEffect plugin;
  AEffect* e = plugin.getAeffect();
  float left[2] = {3.0f, 3.0f}, right[2] = {3.0f, 3.0f};
  float* outputs[2] = {left, right};
  e->process(e, nullptr, outputs, 2);
  double dleft[2] = {3.0, 3.0}, dright[2] = {3.0, 3.0};
  double* doutputs[2] = {dleft, dright};
  e->processDoubleReplacing(e, nullptr, doutputs, 2);
  EXPECT_EQ(left[1], 3.0f);
  EXPECT_EQ(right[0], 3.0f);
  EXPECT_EQ(dleft[0], 3.0);
  EXPECT_EQ(dright[1], 3.0);
}

// An exception must not leave the plug-in through the record's function pointers. Where a result
// is due, 0 stands in for it.
TEST_F(AudioEffectTest, NothingThrownCrossesTheInterface) {
  TestEffect plugin;
  AEffect* e = plugin.getAeffect();
  plugin.throwing = true;
  EXPECT_NO_THROW(e->setParameter(e, 0, 1.0f));
  // Without the exception parameter 1 would read 0.25, so 0 can only be the fallback.
  EXPECT_EQ(e->getParameter(e, 1), 0.0f);
  float left[2] = {}, right[2] = {};
  float* outputs[2] = {left, right};
  EXPECT_NO_THROW(e->processReplacing(e, nullptr, outputs, 2));
  // The override would answer 1 to this text; the 0 comes from the caught bad_alloc.
  EXPECT_EQ(dispatch(e, effCanDo, 0, 0, const_cast<char*>("yes")), 0);
}

TEST_F(AudioEffectTest, FunctionsOfARecordWithoutObjectAnswerZero) {
  TestEffect plugin;
  // The copy keeps the function pointers but loses its object, so they are called with nothing to
  // forward to. effIdentify is a telling probe, as it answers non-zero on an intact record.
  AEffect copy = *plugin.getAeffect();
  copy.object = nullptr;
  EXPECT_EQ(copy.dispatcher(&copy, effIdentify, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(copy.getParameter(&copy, 0), 0.0f);
  EXPECT_NO_THROW(copy.setParameter(&copy, 0, 0.0f));
  // A null record must be noticed before its object field is read.
  EXPECT_EQ(copy.dispatcher(nullptr, effIdentify, 0, 0, nullptr, 0.0f), 0);
}

// Decibels are 20 times the base-10 logarithm of the gain, cut to eight characters and not
// rounded: 0.5 gives -6.0205999, shown as -6.02059. Zero, negative gains and NaN all give the text
// for minus infinity.
TEST(DecibelText, MatchesTheWorkedExamples) {
  struct Case {
    float gain;
    const char* text;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {1.0f, "0.000000"},
      {0.5f, "-6.02059"},
      {0.25f, "-12.0411"},
      {0.1f, "-20.0000"},
      {2.0f, "6.020599"},
      {10.0f, "20.00000"},
      {0.000001f, "-120.000"},
      {std::numeric_limits<float>::max(), "770.6367"},
      {std::numeric_limits<float>::denorm_min(), "-897.069"},
      {0.0f, "-oo"},
      {-0.0f, "-oo"},
      {-1.0f, "-oo"},
      {nan, "-oo"},
      {-std::numeric_limits<float>::infinity(), "-oo"},
      {std::numeric_limits<float>::infinity(), "oo"},
  };
  for (const Case& c : cases) {
    char text[16];
    std::memset(text, 'x', sizeof text);
    AudioEffect::dB2string(c.gain, text, kVstMaxParamStrLen);
    EXPECT_STREQ(text, c.text) << "gain " << c.gain;
    // Eight characters and the terminator fill places 0 to 8, so place 9 must keep its filler.
    EXPECT_EQ(text[9], 'x') << "nothing beyond the 9th place";
  }
}

TEST(DecibelText, NumbersAreAlwaysEightCharacters) {
  // Steps through gains from -600 dB to just below 600 dB, so the digits before the point vary
  // from one to three, with and without a sign.
  for (float gain = 1e-30f; gain < 1e30f; gain *= 1.7f) {
    char text[16];
    AudioEffect::dB2string(gain, text, kVstMaxParamStrLen);
    EXPECT_EQ(std::strlen(text), 8u) << "gain " << gain;
  }
}

TEST(DecibelText, AShorterLimitCutsTheText) {
  char text[16];
  std::memset(text, 'x', sizeof text);
  // The limit counts characters without the terminator: 4 gives four characters and a fifth byte
  // of zero. Even a limit of 0 writes the terminator, so the buffer needs one byte more than the
  // limit.
  AudioEffect::dB2string(0.5f, text, 4);
  EXPECT_STREQ(text, "-6.0");
  AudioEffect::dB2string(0.5f, text, 0);
  EXPECT_STREQ(text, "");
}

}  // namespace
