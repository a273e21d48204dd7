// quintarello-render on the outputs and renders that used to go wrong without a word: an
// output that is an input, standard output, a device; silent, clipped and level-controlled
// renders; plug-ins that are no instrument and programs of ours that hold nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render_test_support.h"
#include "support/midi_fixture.h"
#include "support/needed_tool.h"
#include "support/temp_dir.h"
#include "tools/render/output_level.h"

namespace quintarello::render::test {
namespace {

namespace fs = std::filesystem;
using quintarello::test::Bytes;
using quintarello::test::join;
using quintarello::test::TempDir;
using quintarello::test::writeFile;

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The phrase ends with its last event at frame 57999; with --tail 0.5 at 48000 Hz the render
// is 82000 frames.
constexpr std::int64_t kPhraseFrames = 57999 + 1 + 24000;

const std::vector<std::string> kProbePhrase = {"phrase.mid", "--plugin", PROBE_PLUGIN,
                                               "--tail",     "0.5",      "--sample-rate",
                                               "48000",      "--format", "float"};

std::vector<std::string> withArguments(std::vector<std::string> base,
                                       const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// The same file under another name, a hard link or a chain of symbolic links: refused before
// the plug-in is even loaded, and the song is as it was.
TEST(RenderSafety, AnOutputThatIsTheInputIsRefusedBeforeAnythingIsRendered) {
  for (const char* output : {"phrase.mid", "./phrase.mid", "hard.mid", "soft.mid", "softer.mid"}) {
    SCOPED_TRACE(output);
    TempDir dir;
    writeFile(dir.file("phrase.mid"), phraseFile());
    fs::create_hard_link(dir.file("phrase.mid"), dir.file("hard.mid"));
    fs::create_symlink("phrase.mid", dir.file("soft.mid"));
    fs::create_symlink("soft.mid", dir.file("softer.mid"));
    const std::string song = readBytes(dir.file("phrase.mid"));
    ToolRun run = runRenderTool(withArguments(kProbePhrase, {"-o", output}), dir,
                                "QUINTARELLO_PROBE_LOG=probe.log");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "quintarello-render: cannot write " + std::string(output) +
                           ": it is the input phrase.mid; name another output\n");
    EXPECT_FALSE(fs::exists(dir.file("probe.log"))) << "the plug-in was loaded";
    EXPECT_EQ(readBytes(dir.file("phrase.mid")), song);
    EXPECT_EQ(listFiles(dir),
              (std::vector<std::string>{"hard.mid", "phrase.mid", "soft.mid", "softer.mid"}));
  }
}

TEST(RenderSafety, TheExtensionAndFormatMustAgree) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;  // empty: the render succeeds
  };
  const std::vector<Case> cases = {
      {{"-o", "y.wav", "--format", "flac"},
       2,
       "--format flac (16-bit FLAC) contradicts the extension .wav of the output 'y.wav'"},
      {{"-o", "y.FLAC", "--format", "wav24"},
       2,
       "--format wav24 (24-bit WAV) contradicts the extension .FLAC of the output 'y.FLAC'"},
      {{"-o", "y.flac", "--format", "flac24"}, 0, ""},
      {{"-o", "y.raw", "--format", "flac"}, 0, ""},
      {{"-o", "y.flac"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    TempDir dir;
    writeFile(dir.file("phrase.mid"), phraseFile());
    std::vector<std::string> arguments = {"phrase.mid", "--plugin",      PROBE_PLUGIN, "--tail",
                                          "0",          "--sample-rate", "48000",      "-q"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ToolRun run = runRenderTool(arguments, dir);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (*c.message != '\0') {
      EXPECT_TRUE(contains(run.err, c.message)) << run.err;
      EXPECT_EQ(listFiles(dir), std::vector<std::string>{"phrase.mid"});
    } else {
      EXPECT_EQ(readAudio(dir.file(c.arguments[1])).frames, 57999 + 1);
    }
  }
}

// Standard output is the audio: a file the shell opened gets exact sizes, a pipe the sizes of
// a stream of unknown length; the summary goes to standard error either way.
TEST(RenderSafety, StandardOutputCarriesTheAudioAndTheSummaryMovesToStandardError) {
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  ToolRun run = runRenderTool(withArguments(kProbePhrase, {"-o", "-"}), dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.rfind("standard output: 0:01.708 (82000 frames at 48000 Hz", 0), 0u) << run.err;
  EXPECT_EQ(listFiles(dir), std::vector<std::string>{"phrase.mid"});
  writeFile(dir.file("file.wav"), Bytes(run.out.begin(), run.out.end()));
  EXPECT_EQ(readAudio(dir.file("file.wav")).frames, kPhraseFrames);
  EXPECT_EQ(run.out.substr(4, 4), std::string("\xB0\x02\x0A\x00", 4));  // 56 - 8 + 8 x 82000

  std::string command = "cd '" + dir.path().string() + "' && '" QUINTARELLO_RENDER_TOOL "'";
  for (const std::string& argument : withArguments(kProbePhrase, {"-q", "-o", "-"})) {
    command += " '" + argument + "'";
  }
  command += " | cat > piped.wav";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string piped = readBytes(dir.file("piped.wav"));
  EXPECT_EQ(piped.substr(4, 4), std::string("\xFF\xFF\xFF\xFF", 4));
  Audio fromPipe = readAudio(dir.file("piped.wav"));
  EXPECT_EQ(fromPipe.samples, readAudio(dir.file("file.wav")).samples);
  // Appended to, the output cannot be rewound: the stream's sizes; appended to the song, refused.
  const std::string song = readBytes(dir.file("phrase.mid"));
  const std::string base = "cd '" + dir.path().string() +
                           "' && '" QUINTARELLO_RENDER_TOOL
                           "' phrase.mid -q --plugin '" PROBE_PLUGIN "' -o - >> ";
  ASSERT_EQ(std::system((base + "appended.wav").c_str()), 0);
  EXPECT_EQ(readBytes(dir.file("appended.wav")).substr(4, 4), std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_NE(std::system((base + "phrase.mid 2>/dev/null").c_str()), 0);
  EXPECT_EQ(readBytes(dir.file("phrase.mid")), song);
  // A second reader of its own, where sox is installed: it reads every sample too.
  if (std::system("command -v sox >/dev/null") == 0) {
    const std::string stat = "cd '" + dir.path().string() +
                             "' && sox piped.wav -n stat 2>&1 | grep 'Samples read' > sox.txt";
    ASSERT_EQ(std::system(stat.c_str()), 0);
    EXPECT_TRUE(contains(readBytes(dir.file("sox.txt")), std::to_string(2 * kPhraseFrames)))
        << readBytes(dir.file("sox.txt"));
  }
}

// The usual way to time a render: the device stays a device (here a copy of /dev/null, which
// a render as root replaced with a regular file).
TEST(RenderSafety, ANullDeviceIsWrittenAndStaysADevice) {
  TempDir dir;
  if (::mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  }
  writeFile(dir.file("phrase.mid"), phraseFile());
  for (const char* format : {"wav16", "flac"}) {
    ToolRun run = runRenderTool(
        {"phrase.mid", "--plugin", PROBE_PLUGIN, "--format", format, "-o", "null"}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "null: 0:")) << run.out;
  }
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(dir.file("null"))));
  EXPECT_EQ(listFiles(dir), (std::vector<std::string>{"null", "phrase.mid"}));
}

// The probe plays a pulse of velocity / 128 at each note-on: peak 127 / 128 in the phrase.
TEST(RenderSafety, GainAndNormalizeScaleWhatIsWrittenAndTheSummarySaysWhatCameOut) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    float factor;  // applied to every sample
    const char* summary;
  };
  const float up = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
  const float down = static_cast<float>(std::pow(10.0, -12.5 / 20.0));
  const float peak = 127.0f / 128.0f;
  const std::vector<Case> cases = {
      {"no level control", {}, 1.0f, "peak -0.1 dBFS, "},
      {"gain up, past full scale",
       {"--gain", "+6"},
       up,
       "peak +5.9 dBFS (clipping: try --gain -7.0 or --normalize), "},
      {"gain down", {"--gain=-12.5"}, down, "peak -12.6 dBFS, "},
      {"far down, below -30 dBFS",
       {"--gain=-36"},
       static_cast<float>(std::pow(10.0, -36.0 / 20.0)),
       "peak -36.1 dBFS (quiet, below -30 dBFS: try --gain 35.0 or --normalize), "},
      {"normalize", {"--normalize"}, kNormalizedPeak / peak, "peak -1.0 dBFS after normalizing, "},
  };
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  ToolRun plain = runRenderTool(withArguments(kProbePhrase, {"-o", "plain.wav", "-q"}), dir);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const Audio reference = readAudio(dir.file("plain.wav"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = runRenderTool(
        withArguments(withArguments(kProbePhrase, {"-o", "out.wav"}), c.arguments), dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, c.summary)) << run.out;
    Audio audio = readAudio(dir.file("out.wav"));
    ASSERT_EQ(audio.frames, kPhraseFrames);
    for (std::size_t i = 0; i < audio.samples.size(); ++i) {
      ASSERT_EQ(audio.samples[i], reference.samples[i] * c.factor) << i;
    }
  }
  // A 16-bit file clips what passes full scale; the summary has said so.
  ToolRun clipped = runRenderTool(
      {"phrase.mid", "--plugin", PROBE_PLUGIN, "--tail", "0", "--gain", "6", "-o", "c.wav"}, dir);
  EXPECT_TRUE(contains(clipped.out, "(clipping: try --gain -7.0 or --normalize)")) << clipped.out;
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--gain", "61"},
                                              {"--gain", "loud"},
                                              {"--gain", "3", "--normalize"}}) {
    ToolRun run = runRenderTool(withArguments(kProbePhrase, bad), dir);
    EXPECT_EQ(run.exitCode, 2) << bad[1];
  }
}

// An effect plays nothing from MIDI: it says it is no instrument, the summary says silent and
// the exit status is 3, though the file is written.
TEST(RenderSafety, AnEffectPluginsSilenceIsToldInTheSummaryAndTheExitStatus) {
  const char* effect = EFFECT_PLUGIN;
  QUINTARELLO_NEEDS_TOOL(fs::exists(effect), effect << " (dpf-plugins-vst)");
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  ToolRun run = runRenderTool(
      {"phrase.mid", "--plugin", effect, "--tail", "0.5", "--sample-rate", "48000"}, dir);
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_TRUE(contains(run.out, "peak -inf dBFS (silent)")) << run.out;
  // In a float file its denormal noise stays, and is still silence.
  ToolRun asFloat = runRenderTool(
      {"phrase.mid", "--plugin", effect, "--tail", "0.5", "--format", "float", "-o", "f.wav"}, dir);
  EXPECT_EQ(asFloat.exitCode, 3) << asFloat.err;
  EXPECT_TRUE(contains(asFloat.out, " dBFS (silent)")) << asFloat.out;
  EXPECT_TRUE(
      contains(run.err, std::string("warning: ") + effect + " does not say it is an instrument"))
      << run.err;
  EXPECT_EQ(readAudio(dir.file("phrase.wav")).frames, kPhraseFrames);
  // An instrument says it is one.
  ToolRun instrument = runRenderTool({"phrase.mid", "--plugin", KARS_PLUGIN, "--tail", "0.5"}, dir);
  EXPECT_EQ(instrument.exitCode, 0) << instrument.err;
  EXPECT_EQ(instrument.err, "");
}

#ifdef QUINTARELLO_MODULE
// Channel 2 (0-based 1) and channel 10 choose programs; the demo set fills programs 0 and 1.
Bytes programChoices() {
  return join({quintarello::test::smfHeader(0, 1, 96),
               quintarello::test::smfTrack(join({{0x00, 0xC1, 1},
                                                 {0x00, 0xC9, 100},
                                                 {0x00, 0x91, 60, 100},
                                                 {0x00, 0x99, 36, 100},
                                                 {0x30, 0xC9, 100},
                                                 {0x00, 0xC1, 7},
                                                 {0x30, 0x81, 60, 0},
                                                 {0x00, 0x89, 36, 0},
                                                 quintarello::test::endOfTrack()}))});
}

TEST(RenderSafety, ProgramsOfOursWithoutKeyZonesAreNamedOnceEach) {
  ModuleWithDemoSamples module;
  const TempDir& dir = module.directory();
  writeFile(dir.file("choices.mid"), programChoices());
  for (bool perChannel : {false, true}) {
    SCOPED_TRACE(perChannel ? "per channel" : "one instance");
    std::vector<std::string> arguments = {"choices.mid", "--plugin", module.modulePath(),
                                          "--tail",      "0",        "-q"};
    if (perChannel) arguments.push_back("--per-channel");
    ToolRun run = runRenderTool(arguments, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err,
              "warning: channel 2 selects program 7, which has no key zones; it plays nothing "
              "or the wrong sample\n"
              "warning: channel 10 selects program 100, which has no key zones; it plays nothing "
              "or the wrong sample\n");
  }
  ToolRun chosen = runRenderTool(
      {"choices.mid", "--plugin", module.modulePath(), "--program", "50", "--tail", "0", "-q"},
      dir);
  EXPECT_TRUE(contains(chosen.err, "warning: --program 50 selects a program with no key zones\n"))
      << chosen.err;
}

// The files our module reads its instrument from are inputs too.
TEST(RenderSafety, AnOutputInTheModulesSampleDataMayNotBeOneOfItsFiles) {
  ModuleWithDemoSamples module;
  const TempDir& dir = module.directory();
  writeFile(dir.file("phrase.mid"), phraseFile());
  const std::string list = readBytes(dir.file("SampleData/samples.txt"));
  for (const char* output : {"SampleData/samples.txt", "SampleData/programs.txt"}) {
    ToolRun run = runRenderTool({"phrase.mid", "--plugin", module.modulePath(), "-o", output}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, std::string("cannot write ") + output + ": it is the input "))
        << run.err;
  }
  EXPECT_EQ(readBytes(dir.file("SampleData/samples.txt")), list);
}

// Our module copied without its SampleData plays silence: now told.
TEST(RenderSafety, OurModuleWithoutItsSampleDataRendersSilenceAndSaysSo) {
  TempDir dir;
  const std::string copy = dir.file(fs::path(QUINTARELLO_MODULE).filename().string());
  fs::copy_file(QUINTARELLO_MODULE, copy);
  fs::copy_file(DEMO_SONG, dir.file("demo.mid"));
  ToolRun run = runRenderTool({"demo.mid", "--plugin", copy, "--tail", "0.25"}, dir);
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_TRUE(contains(run.out, "peak -inf dBFS (silent)")) << run.out;
  EXPECT_TRUE(fs::exists(dir.file("demo.wav")));
}
#endif

}  // namespace
}  // namespace quintarello::render::test
