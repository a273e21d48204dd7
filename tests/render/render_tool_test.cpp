// quintarello-render end to end: the built program on real files, driving a probe plug-in
// (which shows the host's calls and each event's frame) and a third-party instrument.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render_test_support.h"
#include "support/midi_fixture.h"
#include "support/temp_dir.h"

namespace quintarello::render::test {
namespace {

using quintarello::test::Bytes;
using quintarello::test::join;
using quintarello::test::TempDir;
using quintarello::test::writeFile;

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::int64_t> pulseFrames(const Audio& audio) {
  std::vector<std::int64_t> frames;
  for (std::int64_t i = 0; i < audio.frames; ++i) {
    if (audio.at(i, 0) != 0.0f) frames.push_back(i);
  }
  return frames;
}

TEST(RenderTool, TalksToThePluginInTheOrderOfTheInterfaceAndAnswersItsQuestions) {
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  ToolRun run = runRenderTool(
      {"phrase.mid", "--plugin", PROBE_PLUGIN, "--program", "2", "--sample-rate", "48000",
       "--block-size", "64", "--tail", "0", "--format", "float", "-o", "out.wav"},
      dir, "QUINTARELLO_PROBE_LOG=probe.log");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> log = readLines(dir.file("probe.log"));
  ASSERT_GE(log.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 12),
            (std::vector<std::string>{"version 2400", "open", "host rate 48000", "host block 64",
                                      "host level 4", "host canDo sendVstEvents 1",
                                      "host canDo sizeWindow -1", "host unknown 0", "rate 48000",
                                      "block 64", "program 2", "mains 1"}));
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
            (std::vector<std::string>{"mains 0", "close"}));
  // Every event arrives in its block with its offset: 37 ticks is frame 9250 = 144 x 64 + 34.
  EXPECT_NE(std::find(log.begin(), log.end(), "events 34:144"), log.end());
}

TEST(RenderTool, EveryEventActsOnItsExactFrameWhateverTheBlockSize) {
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  std::vector<std::int64_t> expected;
  for (const PhraseEvent& event : phraseEvents()) {
    if ((event.bytes[0] & 0xF0) == 0x90 && event.bytes[2] != 0)
      expected.push_back(phraseFrame(event.tick));
  }
  ASSERT_EQ(expected, (std::vector<std::int64_t>{0, 9250, 49666}));
  for (const char* block : {"1", "64", "500", "65536"}) {
    SCOPED_TRACE(block);
    ToolRun run = runRenderTool(
        {"phrase.mid", "--plugin", PROBE_PLUGIN, "--sample-rate", "48000", "--block-size", block,
         "--tail", "0.5", "--format", "float", "-q", "-o", "out.wav"},
        dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    Audio audio = readAudio(dir.file("out.wav"));
    EXPECT_EQ(pulseFrames(audio), expected);
    EXPECT_EQ(audio.at(9250, 0), 64.0f / 128.0f);
    EXPECT_EQ(audio.at(9250, 1), 90.0f / 128.0f);
    // The last event (tick 300, frame 57999) plus exactly half a second; the tempo track's
    // far-off end marker does not count.
    EXPECT_EQ(audio.frames, 57999 + 1 + 24000);
  }
}

TEST(RenderTool, PerChannelModeMixesOneInstancePerChannelAndSwitchesProgramsOnTheirFrame) {
  TempDir dir;
  // Channel 0 plays note 60 at tick 0; channel 9 changes to program 3 at tick 48 (frame
  // 12000, inside a 512-frame block) and plays note 40 there and at tick 96.
  Bytes track = join({{0x00, 0x90, 60, 64},
                      {0x00, 0xC9, 1},
                      {0x30, 0xC9, 3},
                      {0x00, 0x99, 40, 32},
                      {0x30, 0x99, 40, 0},
                      {0x00, 0x99, 40, 16},
                      {0x30, 0x80, 60, 0}});
  writeFile(dir.file("two.mid"),
            join({quintarello::test::smfHeader(0, 1, 96), quintarello::test::smfTrack(track)}));
  ToolRun run =
      runRenderTool({"two.mid", "--plugin", PROBE_PLUGIN, "--per-channel", "--sample-rate", "48000",
                     "--tail", "0", "--format", "float", "-o", "out.wav"},
                    dir, "QUINTARELLO_PROBE_LOG=probe.log");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Audio audio = readAudio(dir.file("out.wav"));
  EXPECT_EQ(pulseFrames(audio), (std::vector<std::int64_t>{0, 12000, 24000}));
  EXPECT_EQ(audio.at(0, 0), 60.0f / 128.0f);
  EXPECT_EQ(audio.at(12000, 1), 32.0f / 128.0f);
  std::vector<std::string> log = readLines(dir.file("probe.log"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "open"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 2);
  // Program changes select programs instead of reaching the plug-in as MIDI.
  EXPECT_NE(std::find(log.begin(), log.end(), "program 1"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "program 3"), log.end());
  for (const std::string& line : log) EXPECT_EQ(line.find(":201"), std::string::npos) << line;
}

TEST(RenderTool, ThirdPartyInstrumentRendersAudibleStereoOfTheExpectedLength) {
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  ToolRun run = runRenderTool(
      {"phrase.mid", "--plugin", KARS_PLUGIN, "--sample-rate", "48000", "--tail", "1"}, dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("phrase.wav: 0:02.208 (106000 frames at 48000 Hz, 16-bit WAV), peak "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("x real time"), std::string::npos) << run.out;
  Audio audio = readAudio(dir.file("phrase.wav"));
  EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.sampleRate, 48000);
  EXPECT_EQ(audio.frames, 57999 + 1 + 48000);
  double energy = 0.0;
  for (float value : audio.samples) energy += double{value} * value;
  EXPECT_GT(std::sqrt(energy / audio.samples.size()), 0.01);
}

TEST(RenderTool, AutomaticTailEndsWhereTheSoundHasDiedAway) {
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  ToolRun run = runRenderTool(
      {"phrase.mid", "--plugin", KARS_PLUGIN, "--sample-rate", "48000", "--format", "float", "-q"},
      dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Audio audio = readAudio(dir.file("phrase.wav"));
  ASSERT_GT(audio.frames, 58000);
  EXPECT_LT(audio.frames, 58000 + 48000);
  // The last frame written is still above -90 dBFS; nothing quiet trails behind it.
  std::int64_t last = audio.frames - 1;
  EXPECT_GE(std::max(std::fabs(audio.at(last, 0)), std::fabs(audio.at(last, 1))), 3.16e-5f);
}

TEST(RenderTool, WritesEachOutputFormat) {
  struct Case {
    std::vector<std::string> arguments;
    const char* file;
    int format;
  };
  const std::vector<Case> cases = {
      {{"-o", "a.wav"}, "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {{"-o", "b.wav", "--format", "wav24"}, "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {{"-o", "c.wav", "--format", "float"}, "c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {{"-o", "d.flac"}, "d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {{"--format=flac24"}, "phrase.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
  };
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> arguments = {"phrase.mid", "--plugin", KARS_PLUGIN,
                                          "--tail",     "0.1",      "-q"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ToolRun run = runRenderTool(arguments, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Audio audio = readAudio(dir.file(c.file));
    EXPECT_EQ(audio.format, c.format);
    EXPECT_EQ(audio.sampleRate, 44100);
  }
}

// A write that fails while the song renders (here past a file size limit) is the output's
// failure, not the plug-in's, and leaves nothing behind either.
TEST(RenderTool, AWriteFailingMidSongIsReportedAsTheOutputsAndLeavesNothing) {
  for (const char* format : {"wav16", "wav24", "float"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    writeFile(dir.file("phrase.mid"), phraseFile());
    std::vector<std::string> before = listFiles(dir);
    // /bin/sh counts the limit in blocks of 512 or 1024 bytes: 16 KiB at most, far below the
    // song.
    ToolRun run =
        runRenderTool({"phrase.mid", "--plugin", PROBE_PLUGIN, "-o", "out.wav", "--format", format},
                      dir, "ulimit -f 16 &&");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot write out.wav: File too large"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(PROBE_PLUGIN), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(listFiles(dir), before);
  }
}

// libsndfile is loaded only when a FLAC file is to be written. When the one the loader finds
// is no library, or lacks a function, the render fails before it starts (the plug-in here
// would fail as soon as it played) and says which library it could not use.
TEST(RenderTool, FlacWithoutAUsableLibsndfileFailsBeforeRenderingAndNamesIt) {
  struct Case {
    const char* name;
    void (*prepare)(const std::string& file);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"not a library",
       [](const std::string& file) {
         writeFile(file, Bytes{'n', 'o'});
       },
       "cannot write out.flac: FLAC output needs libsndfile.so.1, which cannot be loaded: "},
      {"a library without its functions",
       [](const std::string& file) { std::filesystem::copy_file(NOT_A_PLUGIN, file); },
       "cannot write out.flac: libsndfile.so.1 lacks sf_format_check, which FLAC output needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("phrase.mid"), phraseFile(9));
    std::filesystem::create_directory(dir.file("lib"));
    c.prepare(dir.file("lib/libsndfile.so.1"));
    std::vector<std::string> before = listFiles(dir);
    ToolRun run = runRenderTool({"phrase.mid", "--plugin", THROWING_PLUGIN, "-o", "out.flac"}, dir,
                                "LD_LIBRARY_PATH=lib");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(listFiles(dir), before);
  }
}

// Every shared library the program names is mapped and relocated at each start, which costs
// more than the rest of it: libsndfile (and the codecs it brings) only when FLAC needs it, and
// with the C++ runtime built in, nothing but the C libraries and the loader.
TEST(RenderTool, NamesOnlyTheLibrariesItCannotStartWithout) {
  std::FILE* pipe = ::popen("readelf -d '" QUINTARELLO_RENDER_TOOL "'", "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> needed;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']', open);
    if (text.find("(NEEDED)") != std::string::npos && close != std::string::npos) {
      needed.push_back(text.substr(open + 1, close - open - 1));
    }
  }
  ASSERT_EQ(::pclose(pipe), 0) << "readelf failed";
  ASSERT_FALSE(needed.empty());
  for (const std::string& library : needed) {
    SCOPED_TRACE(library);
    EXPECT_EQ(library.find("sndfile"), std::string::npos);
    if (RENDER_TOOL_OWN_RUNTIME) {
      EXPECT_TRUE(library == "libc.so.6" || library == "libm.so.6" || library == "libgcc_s.so.1" ||
                  library.rfind("ld-linux", 0) == 0);
    }
  }
}

TEST(RenderTool, FailuresGetOneClearMessageAndLeaveNoOutputBehind) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"missing MIDI file", {"nothing.mid"}, 1, "nothing.mid: no such file"},
      {"malformed MIDI file", {"format2.mid"}, 1, "format2.mid: byte 8: format 2 is not supported"},
      {"MIDI file without notes", {"empty.mid"}, 1, "empty.mid: no notes"},
      {"plug-in is no module", {"phrase.mid", "--plugin", "phrase.mid"}, 1, "phrase.mid: "},
      {"module without entry point",
       {"phrase.mid", "--plugin", NOT_A_PLUGIN},
       1,
       "exports neither VSTPluginMain nor main"},
      {"entry point gives null",
       {"phrase.mid", "--plugin", NULL_PLUGIN},
       1,
       "declined to create an instance"},
      {"entry point gives no VST record",
       {"phrase.mid", "--plugin", BAD_MAGIC_PLUGIN},
       1,
       "gave no VST 2.4 record"},
      {"plug-in fails while rendering",
       {"parts.mid", "--plugin", THROWING_PLUGIN},
       1,
       THROWING_PLUGIN ": std::bad_alloc"},
      {"one part's plug-in fails while the other renders",
       {"parts.mid", "--plugin", THROWING_PLUGIN, "--per-channel"},
       1,
       THROWING_PLUGIN ": std::bad_alloc"},
      {"program the plug-in lacks",
       {"phrase.mid", "--plugin", PROBE_PLUGIN, "--program", "4"},
       1,
       "program 4 does not exist: the plug-in has 4 programs"},
      {"output folder missing",
       {"phrase.mid", "--plugin", PROBE_PLUGIN, "-o", "no/such/out.wav"},
       1,
       "cannot write no/such/out.wav"},
      {"output is a folder",
       {"phrase.mid", "--plugin", PROBE_PLUGIN, "-o", "sub"},
       1,
       "cannot write sub: it is a directory"},
      {"unknown option", {"phrase.mid", "--loud"}, 2, "unknown option --loud"},
      {"sample rate out of range",
       {"phrase.mid", "--sample-rate", "100"},
       2,
       "--sample-rate needs a number from 8000 to 768000, not '100'"},
      {"block size not a number", {"phrase.mid", "--block-size=64k"}, 2, "--block-size needs"},
      {"negative tail", {"phrase.mid", "--tail", "-1"}, 2, "--tail needs seconds"},
      {"unknown format", {"phrase.mid", "--format", "mp3"}, 2, "--format must be"},
      {"no MIDI file", {"-q"}, 2, "no MIDI file given"},
      {"two MIDI files to standard output",
       {"a.mid", "b.mid", "-o", "-"},
       2,
       "several songs cannot all go to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("phrase.mid"), phraseFile());
    writeFile(dir.file("format2.mid"),
              join({quintarello::test::smfHeader(2, 1, 96), quintarello::test::smfTrack({})}));
    writeFile(dir.file("empty.mid"),
              join({quintarello::test::smfHeader(0, 1, 96),
                    quintarello::test::smfTrack(join({quintarello::test::tempoEvent(0, 400000),
                                                      quintarello::test::endOfTrack(960)}))}));
    // Channel 0 from the start; channel 9, which the throwing plug-in fails on, a second in.
    writeFile(
        dir.file("parts.mid"),
        join({quintarello::test::smfHeader(0, 1, 96),
              quintarello::test::smfTrack(
                  join({{0x00, 0x90, 60, 64}, {0x81, 0x40, 0x99, 40, 64}, {0x60, 0x80, 60, 0}}))}));
    std::filesystem::create_directory(dir.file("sub"));
    std::vector<std::string> before = listFiles(dir);
    ToolRun run = runRenderTool(c.arguments, dir);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.exitCode == 2 ? 2 : 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(listFiles(dir), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("sub")));
  }
}

#ifdef QUINTARELLO_MODULE
// A two-channel song at 192 ticks a second. Registered parameter 0 (the bend range) is
// selected a second in on `selecting` (or nowhere, for -1); at two seconds channel 0 enters
// 12 semitones for it and then bends fully up under a note. Channel 1 plays a note of its
// own at the start, so that both channels are parts whatever selects.
Bytes bendRangeSong(int selecting) {
  std::vector<PhraseEvent> events = {{0, {0x91, 48, 100}}, {96, {0x81, 48, 0}}};
  if (selecting >= 0) {
    const auto control = static_cast<std::uint8_t>(0xB0 | selecting);
    events.insert(events.end(), {{192, {control, 101, 0}}, {192, {control, 100, 0}}});
  }
  events.insert(events.end(), {{384, {0xB0, 6, 12}},
                               {384, {0xB0, 38, 0}},
                               {384, {0x90, 60, 100}},
                               {420, {0xE0, 0x7F, 0x7F}},
                               {480, {0x80, 60, 0}}});
  Bytes track;
  std::uint64_t tick = 0;
  for (const PhraseEvent& event : events) {
    track = join(
        {track, quintarello::test::varLen(event.tick - tick), Bytes(event.bytes, event.bytes + 3)});
    tick = event.tick;
  }
  return join({quintarello::test::smfHeader(0, 1, 96),
               quintarello::test::smfTrack(join({track, quintarello::test::endOfTrack()}))});
}

// Our module tracks registered parameters once for all its instances. Fed block by block in
// part order, channel 0's data entry completes the selection that channel 1 made a second
// before, and channel 0 bends by 12 semitones, just as when it makes the selection itself.
// Parts rendering ahead on threads of their own would feed it in whatever order they ran.
TEST(RenderTool, PartsSharingTheModulesParameterTrackingFeedItInPartOrder) {
  ModuleWithDemoSamples module;
  const TempDir& dir = module.directory();
  const auto render = [&](int selecting, const std::string& name) {
    writeFile(dir.file(name + ".mid"), bendRangeSong(selecting));
    ToolRun run = runRenderTool({name + ".mid", "--plugin", module.modulePath(), "--per-channel",
                                 "--tail", "0.25", "--format", "float", "-q"},
                                dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readAudio(dir.file(name + ".wav")).samples;
  };
  std::vector<float> acrossParts = render(1, "across");
  std::vector<float> withinOnePart = render(0, "within");
  ASSERT_NE(render(-1, "unselected"), withinOnePart) << "the bend range does not show";
  EXPECT_TRUE(acrossParts == withinOnePart) << "the parts fed the tracking out of part order";
}
#endif

TEST(RenderTool, HelpAndVersion) {
  TempDir dir;
  ToolRun help = runRenderTool({"--help"}, dir);
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option :
       {"--output", "--plugin", "--program", "--per-channel", "--sample-rate", "--block-size",
        "--tail", "--format", "--gain", "--normalize", "--sustain", "--gm", "--no-gm", "--quiet",
        "--version", "3 written, but"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  ToolRun version = runRenderTool({"--version"}, dir);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("quintarello-render ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace quintarello::render::test
