// What the loaded module plays from the SampleData beside it, and what it shows when that
// directory is missing or incomplete.

#include "plugin/sample_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/constants.h"
#include "plugin/module_host.h"
#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

using namespace vst;

class SampleDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostCalls().clear();
    hostVersionAnswer = 2400;
  }

  // Creates an instrument from a copy of the module in the temp directory, keeping what the
  // module wrote to standard error meanwhile.
  AEffect* create() {
    module = std::make_unique<LoadedModule>(temp.path());
    StderrCapture capture;
    AEffect* e = module->create();
    messages = capture.finish();
    return e;
  }
  void TearDown() override {
    if (effect != nullptr) dispatch(effect, effClose);
  }
  std::string programFileMessage() const {
    return "Error: " + (temp.path() / "SampleData" / "programs.txt").string() +
           " Program file load failed.\n";
  }

  TempDir temp;
  std::unique_ptr<LoadedModule> module;
  AEffect* effect = nullptr;
  std::string messages;
};

// The gain of a note at full velocity with volume `volume` and the start-up expression.
double gain(float volume) {
  return 127.0 * static_cast<double>(volume) * static_cast<double>(kInitialExpression) * kGainScale;
}

TEST_F(SampleDataTest, ANoteSoundsFromItsFrameAtItsSamplesOwnPitch) {
  writeSampleData(temp.path());
  effect = create();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(messages, "");

  dispatch(effect, effMainsChanged, 0, 1);
  Block block = renderBlock(effect, {midiEvent(10, 0x90, 69, 127)}, 64);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(block.left[i], 0.0f) << i;
    EXPECT_EQ(block.right[i], 0.0f) << i;
  }
  // Note 69 on a sample rooted at 69 reads one ramp step per frame.
  for (int k = 0; k < 54; ++k) {
    const float want = static_cast<float>(kRampStep * k * gain(1.0f));
    EXPECT_FLOAT_EQ(block.left[10 + k], want) << k;
    EXPECT_FLOAT_EQ(block.right[10 + k], want) << k;
  }

  // Released, it fades to nothing within a few thousand frames.
  renderBlock(effect, {midiEvent(0, 0x80, 69, 0)}, 512);
  float last = 1.0f;
  for (int i = 0; i < 20; ++i) last = peak(renderBlock(effect, {}, 512));
  EXPECT_EQ(last, 0.0f);
}

TEST_F(SampleDataTest, AStereoSampleKeepsItsChannelsApart) {
  writeSampleData(temp.path());
  effect = create();
  ASSERT_NE(effect, nullptr);
  dispatch(effect, effSetProgram, 0, 1);  // volume 0.5, dc.wav rooted at 60
  Block block = renderBlock(effect, {midiEvent(0, 0x90, 60, 127)}, 16);
  EXPECT_FLOAT_EQ(block.left[5], static_cast<float>(kDcLeft * gain(0.5f)));
  EXPECT_FLOAT_EQ(block.right[5], static_cast<float>(kDcRight * gain(0.5f)));
}

TEST_F(SampleDataTest, WithoutSampleDataTheInstrumentPlaysSilence) {
  effect = create();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(messages, programFileMessage()) << "exactly one message, and only that one";
  for (std::int32_t index : {0, 1, 64, 128}) {
    char name[32] = {};
    EXPECT_EQ(dispatch(effect, effGetProgramNameIndexed, index, 0, name), 1);
    EXPECT_STREQ(name, "Default");
  }
  EXPECT_EQ(effect->getParameter(effect, 0), 1.0f);
  EXPECT_EQ(effect->getParameter(effect, 1), static_cast<float>(2 * 0.08333333333333333));
  Block block = renderBlock(effect, {midiEvent(0, 0x90, 60, 127), midiEvent(3, 0x90, 69, 90)}, 256);
  EXPECT_EQ(peak(block), 0.0f);
}

TEST_F(SampleDataTest, WithoutAProgramFileEveryKeyPlaysTheFirstSample) {
  writeSamplesOnly(temp.path());
  effect = create();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(messages, programFileMessage());
  Block block = renderBlock(effect, {midiEvent(0, 0x90, 20, 127)}, 64);
  EXPECT_GT(block.left[63], 0.0f) << "slot 0 is the ramp";
}

TEST_F(SampleDataTest, AMissingWaveFileShowsItsMessageAndPlaysSilence) {
  writeSamplesOnly(temp.path());
  const std::filesystem::path data = temp.path() / "SampleData";
  writeText((data / "samples.txt").string(),
            "gone.wav,Gone,60\nramp.wav,Ramp,69\nshort,line\nnot-a-wave.wav,Text,60\n");
  writeText((data / "not-a-wave.wav").string(), "just some text, not RIFF");
  writeText((data / "programs.txt").string(),
            "Program\nP,1,2,Split\nS,0,63,gone.wav\nS,64,127,ramp.wav\nEnd\n");
  effect = create();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(messages, "Error: Wave file load failed.\nError: Wave file load failed.\n");

  EXPECT_EQ(peak(renderBlock(effect, {midiEvent(0, 0x90, 60, 127)}, 64)), 0.0f);
  EXPECT_GT(peak(renderBlock(effect, {midiEvent(0, 0x90, 69, 127)}, 64)), 0.0f);
  char name[32] = {};
  dispatch(effect, effGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, "Split");
}

// A module linked into a plug-in folder (ln -s .../Brevandor.so ~/.vst/) reads the SampleData
// beside the link when there is one, else the one beside the file it links to; with neither,
// the message names the folder of the link, where the host found it.
TEST(LinkedModule, ReadsTheSampleDataBesideTheLinkElseBesideItsFile) {
  struct Case {
    const char* name;
    bool besideLink;
    bool besideFile;
    const char* program0;  // empty: no SampleData was read
  };
  for (const Case& c :
       {Case{"beside the file only", false, true, "Ramp Organ"},
        Case{"beside both", true, true, "Linked"}, Case{"nowhere", false, false, "Default"}}) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::filesystem::path real = temp.path() / "build" / "plugin";
    const std::filesystem::path folder = temp.path() / "vst";
    const std::filesystem::path file = copyModule(builtModulePath(), real, "Brevandor.so");
    std::filesystem::create_directories(folder);
    const std::filesystem::path link = folder / "Brevandor.so";
    std::filesystem::create_symlink(file, link);
    if (c.besideFile) writeSampleData(real);
    if (c.besideLink) {
      writeSamplesOnly(folder);
      writeText((folder / "SampleData" / "programs.txt").string(),
                "Program\nP,1,2,Linked\nS,0,127,ramp.wav\nEnd\n");
    }
    PluginModule module(link.string());
    ASSERT_TRUE(module.isLoaded()) << module.error();
    StderrCapture capture;
    AEffect* effect = module.entryPoint()(&recordingHost);
    const std::string messages = capture.finish();
    ASSERT_NE(effect, nullptr);
    char name[32] = {};
    dispatch(effect, effGetProgramNameIndexed, 0, 0, name);
    EXPECT_STREQ(name, c.program0);
    if (!c.besideFile && !c.besideLink) {
      EXPECT_EQ(messages, "Error: " + (folder / "SampleData" / "programs.txt").string() +
                              " Program file load failed.\n");
    } else {
      EXPECT_EQ(messages, "");
      dispatch(effect, effMainsChanged, 0, 1);
      EXPECT_GT(peak(renderBlock(effect, {midiEvent(0, 0x90, 69, 127)}, 64)), 0.0f);
    }
    dispatch(effect, effClose);
  }
}

}  // namespace
}  // namespace quintarello::test
