// The program operations as the host reaches them: through the dispatcher of the instrument
// object, in-process, so that the calls that reach setProgram can be counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin/sampler_effect.h"
#include "support/fixture_writer.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

// Overriding setProgram lets the tests see which values the dispatcher passes on. The call is
// recorded first and then forwarded, so selection still takes its full effect on the engine.
class CountingEffect : public SamplerEffect {
 public:
  CountingEffect() : SamplerEffect(nullptr) {}
  void setProgram(std::int32_t program) override {
    setProgramCalls.push_back(program);
    SamplerEffect::setProgram(program);
  }
  // Reads the field inherited from the base classes, which is separate from the bank's curProgram.
  // A test checks that it stays 0 while the bank moves to program 5.
  std::int32_t baseProgramField() const { return curProgram; }

  std::vector<std::int32_t> setProgramCalls;
};

class ProgramOpcodes : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      test::MessageCapture capture;  // no SampleData beside the test program
      effect = std::make_unique<CountingEffect>();
    }
    // The order gives the slots: zero.wav becomes slot 0 and three.wav slot 3. Setting the names
    // is enough, because zone lines find their sample by file name and these tests play no audio.
    for (const char* name : {"zero.wav", "one.wav", "two.wav", "three.wav"}) {
      effect->instrument.library
          .samples[static_cast<std::size_t>(effect->instrument.library.sampleCount++)]
          .fileName = name;
    }
    // Program 0 plays slot 1 everywhere; program 5 splits slots 2 and 3 at middle C.
    test::writeText(dir.file("programs.txt"),
                    "Program\nP,1,2,Zero\nS,0,127,one.wav\nEnd\nEnd\nEnd\nEnd\nEnd\n"
                    "Program\nP,0.5,12,Five\nS,0,59,two.wav\nS,60,127,three.wav\nEnd\n");
    // The first End closes program 0 and the four bare ones close programs 1 to 4, which is how
    // the second block lands on program 5. Those four keep the default name and settings.
    effect->instrument.bank.loadProgramFile(dir.file("programs.txt").c_str(),
                                            effect->instrument.library);
    // Loading fills the bank; selecting is what carries program 0's zones, volume and bend range
    // to the engine, so the tests start from a known state.
    dispatch(vst::effSetProgram, 0, 0);
    // The selection just made was recorded too, and the tests compare the list of calls from
    // empty.
    effect->setProgramCalls.clear();
  }

  std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                         void* ptr = nullptr) {
    vst::AEffect* record = effect->getAeffect();
    // Goes through the function pointer in the effect record, as a host does, instead of calling
    // the C++ object directly.
    return record->dispatcher(record, opcode, index, value, ptr, 0.0f);
  }

  // Copies the map the engine has published, so a selection counts as done when its slots are
  // visible there, not merely when the bank has changed.
  std::vector<std::int32_t> keyMap() const {
    std::vector<std::int32_t> slots;
    for (int key = 0; key < kKeyCount; ++key)
      slots.push_back(effect->instrument.engine.published().keyMap[key]);
    return slots;
  }

  test::TempDir dir;
  std::unique_ptr<CountingEffect> effect;
};

std::vector<std::int32_t> split(std::int32_t below, std::int32_t from) {
  std::vector<std::int32_t> slots(kKeyCount, from);
  // Key 60 is the first to get the upper slot: split(2, 3) puts keys 0 to 59 on 2 and the rest on
  // 3, while split(1, 1) is one slot everywhere.
  std::fill(slots.begin(), slots.begin() + 60, below);
  return slots;
}

TEST_F(ProgramOpcodes, SelectionSetsTheKeyMapVolumeAndBendRange) {
  EXPECT_EQ(dispatch(vst::effGetProgram), 0);
  EXPECT_EQ(keyMap(), split(1, 1));
  EXPECT_EQ(dispatch(vst::effSetProgram, 0, 5), 0);
  EXPECT_EQ(effect->setProgramCalls, std::vector<std::int32_t>{5});
  EXPECT_EQ(dispatch(vst::effGetProgram), 5);
  EXPECT_EQ(keyMap(), split(2, 3));
  EXPECT_EQ(effect->instrument.engine.volume.load(), 0.5f);
  EXPECT_EQ(effect->instrument.engine.bendRange.load(), 12);
  EXPECT_EQ(effect->baseProgramField(), 0) << "the base part's own program field is not used";

  // Selecting the current program again puts back what the host parameter changed.
  effect->getAeffect()->setParameter(effect->getAeffect(), 0, 0.9f);
  // Parameter 0 drives the same volume that a program sets. This check proves that 0.9 arrived, so
  // the return to 0.5 below must come from the repeated selection.
  EXPECT_EQ(effect->instrument.engine.volume.load(), 0.9f);
  dispatch(vst::effSetProgram, 0, 5);
  EXPECT_EQ(effect->instrument.engine.volume.load(), 0.5f);

  // Programs no line of the file reached keep their defaults and no zones: slot 0 everywhere.
  dispatch(vst::effSetProgram, 0, 128);
  // 128 is the last program, so this also shows that the upper end of the range is accepted.
  EXPECT_EQ(dispatch(vst::effGetProgram), 128);
  EXPECT_EQ(keyMap(), split(0, 0));
  EXPECT_EQ(effect->instrument.engine.volume.load(), 1.0f);
  EXPECT_EQ(effect->instrument.engine.bendRange.load(), 2);
}

TEST_F(ProgramOpcodes, ValuesFrom129UpNeverReachSetProgramAndNegativeOnesChangeNothing) {
  dispatch(vst::effSetProgram, 0, 5);
  // Moves the volume away from program 5's 0.5, so that a refused selection which applied the
  // current program again would be noticed.
  effect->getAeffect()->setParameter(effect->getAeffect(), 0, 0.9f);
  effect->setProgramCalls.clear();

  // The low 32 bits of 1 << 40 are all zero. Narrowed to 32 bits before the range check, the value
  // would turn into 0 and select program 0.
  for (std::intptr_t value : {std::intptr_t{129}, std::intptr_t{200}, std::intptr_t{1} << 40}) {
    EXPECT_EQ(dispatch(vst::effSetProgram, 0, value), 0) << value;
  }
  EXPECT_TRUE(effect->setProgramCalls.empty());
  // Negative values do reach setProgram and have to be refused there. The second one also has 32
  // zero low bits, so plain narrowing would make it a valid 0.
  for (std::intptr_t value : {std::intptr_t{-1}, -(std::intptr_t{1} << 40)}) {
    EXPECT_EQ(dispatch(vst::effSetProgram, 0, value), 0) << value;
  }
  EXPECT_EQ(effect->setProgramCalls.size(), 2u);
  // Just the first recorded value is fixed; for the second, what counts is that the state checked
  // below has not moved.
  EXPECT_EQ(effect->setProgramCalls[0], -1);
  EXPECT_EQ(dispatch(vst::effGetProgram), 5);
  EXPECT_EQ(keyMap(), split(2, 3));
  EXPECT_EQ(effect->instrument.engine.volume.load(), 0.9f);
  EXPECT_EQ(effect->instrument.engine.bendRange.load(), 12);
}

TEST_F(ProgramOpcodes, NamesGoThroughTheDispatcherIn25Places) {
  auto places = [](const char* buffer) { return std::string(buffer, kProgramNameSize); };
  auto padded = [](const std::string& name) {
    // The subtraction is unsigned, so a name longer than kProgramNameSize would wrap round to a
    // huge count.
    return name + std::string(static_cast<std::size_t>(kProgramNameSize) - name.size(), '\0');
  };
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(dispatch(vst::effGetProgramName, 0, 0, buffer), 0);
  EXPECT_EQ(places(buffer), padded("Zero"));
  EXPECT_EQ(buffer[kProgramNameSize], 'x') << "nothing beyond the 25 places";

  dispatch(vst::effSetProgram, 0, 5);
  // A writable array is needed because the dispatcher takes a void pointer, to which a string
  // literal does not convert. The name is cut after 24 characters: 17 up to the space behind
  // thirty, then the 7 of charact.
  char longName[] = "A name of thirty characters!!";
  EXPECT_EQ(dispatch(vst::effSetProgramName, 0, 0, longName), 0);
  EXPECT_EQ(dispatch(vst::effGetProgramName, 0, 0, buffer), 0);
  EXPECT_EQ(places(buffer), padded("A name of thirty charact"));
  for (std::intptr_t category : {0, 3, -1}) {
    std::memset(buffer, 'x', sizeof buffer);
    // For this opcode the program travels in the index argument and the category in the value
    // argument. The category must make no difference to the name.
    EXPECT_EQ(dispatch(vst::effGetProgramNameIndexed, 5, category, buffer), 1);
    EXPECT_EQ(places(buffer), padded("A name of thirty charact"));
  }
  EXPECT_EQ(dispatch(vst::effGetProgramNameIndexed, 0, 0, buffer), 1);
  EXPECT_EQ(places(buffer), padded("Zero"));
  // Program 4 was closed by a bare end marker, so it received zones but no program line, and its
  // name is still the default.
  EXPECT_EQ(dispatch(vst::effGetProgramNameIndexed, 4, 0, buffer), 1);
  EXPECT_EQ(places(buffer), padded("Default"));

  // Another selection renames that program.
  dispatch(vst::effSetProgram, 0, 0);
  char shortName[] = "Z";
  dispatch(vst::effSetProgramName, 0, 0, shortName);
  EXPECT_EQ(dispatch(vst::effGetProgramNameIndexed, 0, 0, buffer), 1);
  EXPECT_EQ(places(buffer), padded("Z"));
  // Renaming program 0 must leave the earlier name of program 5 in place.
  EXPECT_EQ(dispatch(vst::effGetProgramNameIndexed, 5, 0, buffer), 1);
  EXPECT_EQ(places(buffer), padded("A name of thirty charact"));

  for (std::int32_t index : {129, -1}) {
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(dispatch(vst::effGetProgramNameIndexed, index, 0, buffer), 0) << index;
    // All 64 bytes are compared, so a refused index may not write even a closing zero.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x')) << index;
  }
}

}  // namespace
}  // namespace quintarello
