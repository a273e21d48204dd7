// The program bank end to end: the built module, loaded beside a SampleData directory of DC
// samples whose level names their slot, selects programs through its dispatcher and plays
// each key's sample.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/constants.h"
#include "plugin/module_host.h"
#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

constexpr int kSlots = 4;
constexpr int kLevelStep = 1000;  // slot k holds the constant 1000 * (k + 1)

void writeDcSampleData(const std::filesystem::path& moduleDirectory) {
  const std::filesystem::path data = moduleDirectory / "SampleData";
  std::string list;
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::string name = "dc" + std::to_string(slot) + ".wav";
    writeFile((data / name).string(),
              pcm16Wave(std::vector<std::int16_t>(
                  4096, static_cast<std::int16_t>(kLevelStep * (slot + 1)))));
    list += name + ",DC " + std::to_string(slot) + ",60\n";
  }
  writeText((data / "samples.txt").string(), list);
  writeText((data / "programs.txt").string(),
            "Program\nP,1,2,Split\nS,0,59,dc1.wav\nS,60,127,DC2.WAV\nEnd\n"
            "Program\nP,0.5,2,Half\nS,0,127,dc3.wav\nS,50,70,nothing.wav\nEnd\n");
}

class ProgramModule : public ::testing::Test {
 protected:
  void SetUp() override {
    writeDcSampleData(dir.path());
    module = std::make_unique<LoadedModule>(dir.path());
    effect = module->create();
    ASSERT_NE(effect, nullptr);
  }
  void TearDown() override {
    if (effect != nullptr) dispatch(effect, vst::effClose);
  }

  /// The slot whose level sounds after `events`, at the given program volume; -1 for silence.
  int slotHeard(const std::vector<vst::VstMidiEvent>& events, float volume) {
    const Block block = renderBlock(effect, events, 8);
    const double gain = 127.0 * volume * kInitialExpression * kGainScale;
    const double level = block.left[4] / gain;
    if (std::abs(level) < kLevelStep / 2.0) return -1;
    return static_cast<int>(std::lround(level / kLevelStep)) - 1;
  }
  int slotPlayedBy(int note, float volume) {
    const int slot = slotHeard({midiEvent(0, 0x90, note, 127)}, volume);
    renderBlock(effect, {midiEvent(0, 0xB0, 123, 0)}, 1);
    return slot;
  }

  TempDir dir;
  std::unique_ptr<LoadedModule> module;
  vst::AEffect* effect = nullptr;
};

TEST_F(ProgramModule, EachKeyPlaysWhatTheSelectedProgramMapsItTo) {
  struct Case {
    std::intptr_t program;  // as effSetProgram hands it over
    int note;
    float volume;
    int slot;
  };
  const Case cases[] = {
      {0, 59, 1.0f, 1},   {0, 60, 1.0f, 2},  {0, 127, 1.0f, 2},  // program 0 at start-up
      {1, 0, 0.5f, 3},    {1, 60, 0.5f, 0},  {1, 71, 0.5f, 3},   // unknown file: slot 0
      {200, 60, 0.5f, 0}, {-1, 60, 0.5f, 0},                     // neither changes program 1
      {2, 60, 1.0f, 0},   {0, 0, 1.0f, 1},                       // no zones; back to 0
  };
  for (const Case& c : cases) {
    dispatch(effect, vst::effSetProgram, 0, c.program);
    EXPECT_EQ(slotPlayedBy(c.note, c.volume), c.slot)
        << "program " << c.program << ", note " << c.note;
  }
}

TEST_F(ProgramModule, AHeldNoteGoesOnWithTheNewProgramsSample) {
  EXPECT_EQ(slotHeard({midiEvent(0, 0x90, 40, 127)}, 1.0f), 1);
  dispatch(effect, vst::effSetProgram, 0, 1);
  EXPECT_EQ(slotHeard({}, 0.5f), 3);
  dispatch(effect, vst::effSetProgram, 0, 0);
  EXPECT_EQ(slotHeard({}, 1.0f), 1);
}

}  // namespace
}  // namespace quintarello::test
