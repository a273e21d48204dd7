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
// The two renders use block sizes of 100 and 64, so equal files also show that the result doesn't
// depend on how the song is cut into blocks.
TEST(RenderToolLv2, OurBundleByPathOrUriRendersTheVstModulesFileToTheBit) {
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  // LV2_PATH lists directories that contain bundles, so it gets the bundle's parent. Only the URI
  // case needs it.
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
    // Rendered anew for each case, because the program must match the one given to the bundle.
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
    // A difference in length stops here, before the sample vectors are compared.
    ASSERT_EQ(played.frames, expected.frames);
    EXPECT_EQ(played.samples, expected.samples);
  }
}
#endif

// A set of the demo's samples with all 129 programs, the last (the General MIDI drum kit's
// place) holding zones, and program 5 none: a set the renderer plays in General MIDI mode by
// itself, warning of program 5 alike through either format.
std::string writeSetWithAKit(const TempDir& dir) {
  const std::filesystem::path demo =
      std::filesystem::path(QUINTARELLO_MODULE).parent_path() / "SampleData";
  const std::filesystem::path set = dir.path() / "Kit";
  std::filesystem::create_directories(set);
  for (const auto& entry : std::filesystem::directory_iterator(demo)) {
    if (entry.path().extension() == ".wav" || entry.path().filename() == "samples.txt") {
      std::filesystem::copy_file(entry.path(), set / entry.path().filename());
    }
  }
  // Program 5's block names nothing, so that it keeps its initial name, which tells a program
  // without zones.
  std::string programs;
  for (int program = 0; program <= 128; ++program) {
    programs += "Program\n";
    if (program != 5) {
      programs += "P,0.5,2,Program " + std::to_string(program) + "\n";
      programs += program == 128 ? "S,0,127,kick.wav\n" : "S,0,127,piano_c4.wav\n";
    }
    programs += "End\n";
  }
  quintarello::test::writeText((set / "programs.txt").string(), programs);
  return set.string();
}

TEST(RenderToolLv2, OurBundleTellsAGeneralMidiSetAndItsEmptyProgramsAsTheModuleDoes) {
  TempDir dir;
  const std::string set = writeSetWithAKit(dir);
  // Channel 1 on program 5 (--program), which holds no zones; channel 10 on the kit.
  auto track = [](int channel) {
    quintarello::test::Bytes notes;
    std::uint64_t tick = 0;
    for (const PhraseEvent& event : phraseEvents(channel)) {
      notes = quintarello::test::join({notes, quintarello::test::varLen(event.tick - tick),
                                       quintarello::test::Bytes(event.bytes, event.bytes + 3)});
      tick = event.tick;
    }
    return quintarello::test::smfTrack(
        quintarello::test::join({notes, quintarello::test::endOfTrack()}));
  };
  quintarello::test::writeFile(
      dir.file("song.mid"),
      quintarello::test::join({quintarello::test::smfHeader(1, 2, 96), track(0), track(9)}));
  auto render = [&](const char* plugin, const char* output, const char* mode) {
    std::vector<std::string> arguments = {"song.mid", "--plugin",      plugin,      "--sample-data",
                                          set,        "--per-channel", "--program", "5",
                                          "--format", "float",         "-o",        output};
    if (*mode) arguments.emplace_back(mode);
    return runRenderTool(arguments, dir);
  };
  const ToolRun vst = render(QUINTARELLO_MODULE, "vst.wav", "");
  const ToolRun lv2 = render(QUINTARELLO_LV2_BUNDLE, "lv2.wav", "");
  const ToolRun plain = render(QUINTARELLO_LV2_BUNDLE, "plain.wav", "--no-gm");
  ASSERT_EQ(vst.exitCode, 0) << vst.err;
  ASSERT_EQ(lv2.exitCode, 0) << lv2.err;
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(vst.err.find("--program 5 selects a program with no key zones"), std::string::npos)
      << vst.err;
  EXPECT_EQ(lv2.err, vst.err);
  const Audio expected = readAudio(dir.file("vst.wav"));
  const Audio played = readAudio(dir.file("lv2.wav"));
  ASSERT_EQ(played.frames, expected.frames);
  EXPECT_EQ(played.samples, expected.samples);
  // Not the same for want of General MIDI on both sides: without it (no kit, no reverb) the
  // render differs.
  EXPECT_NE(readAudio(dir.file("plain.wav")).samples, expected.samples);
}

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

// A URI that nothing provides and a directory without a manifest fail in different ways, so each
// has its own message.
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
    // The directory "none" is never created, so plug-ins installed on the machine can't answer the
    // URI.
    ToolRun run =
        runRenderTool({"phrase.mid", "--plugin", c.plugin}, dir, "LV2_PATH=" + dir.file("none"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The failed run must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir.file("phrase.wav")));
  }
}

}  // namespace
}  // namespace quintarello::render::test
