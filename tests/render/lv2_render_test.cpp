// quintarello-render through LV2 plug-ins: our bundle, named by path or by URI, gives the same
// file as our VST 2.4 module; a third-party LV2 instrument from Debian renders too; and an
// LV2 reference that leads nowhere gets one clear message.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "render_test_support.h"
#include "support/midi_fixture.h"
#include "support/needed_tool.h"
#include "support/temp_dir.h"

namespace quintarello::render::test {
namespace {

using quintarello::test::TempDir;
using quintarello::test::writeFile;

#ifdef QUINTARELLO_LV2_BUNDLE
TEST(RenderToolLv2, OurBundleByPathOrUriRendersTheVstModulesFileToTheBit) {
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  const std::string uriPath =
      "LV2_PATH=" + std::filesystem::path(QUINTARELLO_LV2_BUNDLE).parent_path().string();
  struct Case {
    const char* name;
    const char* plugin;
    std::string environment;
    const char* program;  // --program, through the bundle's program control
  };
  const Case cases[] = {{"bundle path", QUINTARELLO_LV2_BUNDLE, "", "0"},
                        {"URI on LV2_PATH", "urn:ombrel:quintarello", uriPath, "0"},
                        {"bundle path, program 1", QUINTARELLO_LV2_BUNDLE, "", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun vst =
        runRenderTool({"phrase.mid", "--plugin", QUINTARELLO_MODULE, "-o", "vst.wav", "--format",
                       "float", "--block-size", "100", "--program", c.program},
                      dir);
    ASSERT_EQ(vst.exitCode, 0) << vst.err;
    ToolRun lv2 = runRenderTool({"phrase.mid", "--plugin", c.plugin, "-o", "lv2.wav", "--format",
                                 "float", "--block-size", "64", "--program", c.program},
                                dir, c.environment);
    ASSERT_EQ(lv2.exitCode, 0) << lv2.err;
    const Audio expected = readAudio(dir.file("vst.wav"));
    const Audio played = readAudio(dir.file("lv2.wav"));
    ASSERT_EQ(played.frames, expected.frames);
    EXPECT_EQ(played.samples, expected.samples);
  }
}
#endif

TEST(RenderToolLv2, AThirdPartyLv2InstrumentRendersAudibleSound) {
  QUINTARELLO_NEEDS_TOOL(std::filesystem::exists(KARS_LV2_BUNDLE),
                         KARS_LV2_BUNDLE " (dpf-plugins-lv2)");
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  ToolRun run = runRenderTool(
      {"phrase.mid", "--plugin", KARS_LV2_BUNDLE, "--sample-rate", "48000", "--tail", "1"}, dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Audio audio = readAudio(dir.file("phrase.wav"));
  EXPECT_EQ(audio.frames, 57999 + 1 + 48000);
  double energy = 0.0;
  for (float value : audio.samples) energy += double{value} * value;
  EXPECT_GT(std::sqrt(energy / audio.samples.size()), 0.01);
}

TEST(RenderToolLv2, AnLv2ReferenceThatLeadsNowhereGetsOneClearMessage) {
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  std::filesystem::create_directories(dir.path() / "Empty.lv2");
  struct Case {
    const char* plugin;
    const char* message;
  };
  const Case cases[] = {
      {"urn:nobody:nothing", "urn:nobody:nothing: no such file, and no LV2 plug-in of that URI"},
      {"Empty.lv2", "Empty.lv2: not an LV2 bundle: no manifest.ttl in it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    ToolRun run =
        runRenderTool({"phrase.mid", "--plugin", c.plugin}, dir, "LV2_PATH=" + dir.file("none"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("phrase.wav")));
  }
}

}  // namespace
}  // namespace quintarello::render::test
