// The demo instrument and the demo song: data the player can use as it is, built beside the
// module, and the song played per channel through our module equal to its two parts played
// directly on two instances with their programs.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "render_test_support.h"
#include "support/temp_dir.h"
#include "tools/render/midi/midi_file.h"
#include "tools/render/song_schedule.h"

namespace quintarello::render::test {
namespace {

using quintarello::test::TempDir;

// A file that cannot be opened comes back as an empty string, so callers see it as different
// content or as a list without lines.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits at each comma, with no quoting: "P,0.5,7,First" gives four fields. An empty line gives no
// fields, and an empty field after the last comma is dropped.
std::vector<std::vector<std::string>> csvLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream fieldsIn(line);
    for (std::string field; std::getline(fieldsIn, field, ',');) fields.push_back(field);
    lines.push_back(fields);
  }
  return lines;
}

// What the player needs of a SampleData set: every listed file a 16-bit WAV at 44100 Hz that
// fades to silence (it is never looped), every zone naming a listed file, and at least a
// keyboard and a drum kit with several zones each.
void expectPlayableSet(const std::filesystem::path& directory) {
  std::set<std::string> listed;
  for (const auto& fields : csvLines(slurp(directory / "samples.txt"))) {
    ASSERT_EQ(fields.size(), 3u);
    listed.insert(fields[0]);
    SCOPED_TRACE(fields[0]);
    Audio audio = readAudio((directory / fields[0]).string());
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // More than a tenth of a second at 44100 Hz; stopping here also keeps the last-frame check
    // below from reading an empty file.
    ASSERT_GT(audio.frames, 4410);
    float peak = 0.0f;
    for (float v : audio.samples) peak = std::fmax(peak, std::fabs(v));
    EXPECT_LT(peak, 0.75f);
    EXPECT_GT(peak, 0.3f);
    for (int c = 0; c < audio.channels; ++c)
      EXPECT_LT(std::fabs(audio.at(audio.frames - 1, c)), 0.001f);
  }
  std::vector<int> zonesPerProgram;
  for (const auto& fields : csvLines(slurp(directory / "programs.txt"))) {
    if (fields.size() == 1 && fields[0] == "Program") zonesPerProgram.push_back(0);
    if (fields.size() == 4 && fields[0] == "P") {
      EXPECT_LE(std::stod(fields[1]), 0.5) << fields[3];
    }
    if (fields.size() == 4 && fields[0] == "S") {
      // A zone counts towards the latest "Program" line, so one must come before the first "S"
      // line for back() to be valid.
      ++zonesPerProgram.back();
      EXPECT_EQ(listed.count(fields[3]), 1u) << fields[3];
    }
  }
  // Programs are told apart by their position in the file: the first needs 5 zones, the second 10.
  // Stopping here keeps both indices within the vector.
  ASSERT_GE(zonesPerProgram.size(), 2u);
  EXPECT_GE(zonesPerProgram[0], 5);
  EXPECT_GE(zonesPerProgram[1], 10);
}

TEST(DemoInstrument, SynthesisedSetIsPlayableAndTheSameBytesEveryTime) {
  TempDir dir;
  for (const char* name : {"a", "b"}) {
    // The quotes keep a path with spaces one argument when the shell splits the command.
    std::string command = std::string("'") + SYNTH_SAMPLES + "' '" + dir.file(name) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  expectPlayableSet(dir.path() / "a");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "a")) {
    auto name = entry.path().filename();
    EXPECT_EQ(slurp(entry.path()), slurp(dir.path() / "b" / name)) << name;
  }
}

#ifdef QUINTARELLO_MODULE
TEST(DemoInstrument, TheBuildPutsAPlayableSetBesideTheModule) {
  expectPlayableSet(std::filesystem::path(QUINTARELLO_MODULE).parent_path() / "SampleData");
}

// Renders the song once through the command-line tool and again part by part in this process, then
// compares the sum sample for sample. The song must hold pitch bends and volume changes
// (controller 7), so that the comparison covers both.
TEST(DemoSong, BothProgramsPlayThroughOurModuleOnTheirOwnInstancesWithoutClipping) {
  midi::MidiFile song = midi::readMidiFile(DEMO_SONG);
  bool bends = false;
  bool volume = false;
  for (const midi::ChannelMessage& m : song.messages) {
    bends = bends || m.kind() == 0xE0;
    volume = volume || (m.kind() == 0xB0 && m.bytes[1] == 7);
  }
  EXPECT_TRUE(bends);
  EXPECT_TRUE(volume);

  ModuleWithDemoSamples module;
  // Float output keeps the samples from being rounded to integers, which the exact comparison
  // below relies on.
  ToolRun run = runRenderTool({DEMO_SONG, "--plugin", module.modulePath(), "--per-channel",
                               "--tail", "0.5", "--format", "float", "-q", "-o", "song.wav"},
                              module.directory());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Audio rendered = readAudio(module.directory().file("song.wav"));

  std::vector<SongPart> parts = scheduleSong(song, 44100, true);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_FALSE(partsShareParameterControllers(parts)) << "the parts would not render on threads";
  std::vector<float> expected(rendered.samples.size(), 0.0f);
  std::set<int> programs;
  for (const SongPart& part : parts) {
    SCOPED_TRACE(part.channel);
    std::vector<FrameEvent> events;
    // Stays -1 for a part without a program change, which then fails the check of the program set.
    int program = -1;
    for (const TimedMessage& m : part.messages) {
      // Program changes are kept out of the event list; the number goes to renderDirectly as an
      // argument instead, which works because the change sits at frame 0.
      if (m.isProgramChange()) {
        EXPECT_EQ(m.frame, 0);  // the song sets each channel's program once, at its start
        program = m.bytes[1];
      } else {
        events.push_back({m.frame, {m.bytes[0], m.bytes[1], m.bytes[2]}});
      }
    }
    programs.insert(program);
    std::vector<float> alone =
        renderDirectly(module.modulePath(), events, rendered.frames, program, 0, 44100);
    // The sum of squares makes a silent part fail, where silence on both sides would compare
    // equal.
    double energy = 0.0;
    for (std::size_t i = 0; i < alone.size(); ++i) {
      expected[i] += alone[i];
      energy += double{alone[i]} * alone[i];
    }
    EXPECT_GT(energy, 100.0);
  }
  EXPECT_EQ(programs, (std::set<int>{0, 1}));
  // Exact equality does not depend on which part is mixed first: with two parts added to 0, a + b
  // and b + a round alike.
  EXPECT_EQ(rendered.samples, expected);
  float peak = 0.0f;
  for (float v : rendered.samples) peak = std::fmax(peak, std::fabs(v));
  // A float file can hold values beyond 1, so the level is checked on the samples themselves.
  EXPECT_LT(peak, 0.9f);
}
#endif

}  // namespace
}  // namespace quintarello::render::test
