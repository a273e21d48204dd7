// General MIDI program selection with --per-channel: a tiny SoundFont, made here and imported
// with the built quintarello-import beside a copy of our module, whose programs each play a
// sine of their own frequency, so that the pitch heard on each note tells which program sounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "render_test_support.h"
#include "support/midi_fixture.h"
#include "support/sound_font_builder.h"
#include "support/temp_dir.h"

namespace quintarello::render::test {
namespace {

#if defined(QUINTARELLO_MODULE) && defined(QUINTARELLO_IMPORT_TOOL)

using quintarello::test::Bytes;
using quintarello::test::TempDir;

constexpr std::uint32_t kRate = 44100;
// These two generators link the levels of a SoundFont: a preset zone names its instrument by index
// with the first, an instrument zone its sample with the second.
constexpr int kGenInstrument = 41;
constexpr int kGenSampleId = 53;

// The frequency of each program of the set; the drum kit is program 128.
struct ProgramTone {
  int bank;
  int preset;
  double hertz;
};
// The closest two tones, 220 and 330 Hz, are 110 Hz apart, so the 2 Hz tolerance used below can't
// take one program for another.
constexpr ProgramTone kTones[] = {{0, 0, 220.0}, {0, 5, 330.0}, {0, 7, 495.0}, {128, 0, 880.0}};

// Each tone adds one sample, one instrument and one preset, so all three lists grow in step and a
// single index serves both links.
quintarello::test::SoundFontContents toneFont() {
  quintarello::test::SoundFontContents contents;
  for (const ProgramTone& tone : kTones) {
    // Taken before the push_back below, so it is the position this tone's sample, and its
    // instrument too, will have.
    const int index = static_cast<int>(contents.samples.size());
    quintarello::test::SoundFontSample sample;
    sample.name = "Tone" + std::to_string(index);
    sample.pcm = quintarello::test::sineFrames(tone.hertz, kRate, kRate / 2, 0.5);
    // The song plays key 60 as well, so a note sounds the sample at its recorded pitch and the
    // measured frequency is tone.hertz itself.
    sample.key = 60;
    contents.samples.push_back(sample);
    contents.instruments.push_back(
        {sample.name, {{{quintarello::test::generator(kGenSampleId, index)}}}});
    contents.presets.push_back({sample.name,
                                tone.preset,
                                tone.bank,
                                {{{quintarello::test::generator(kGenInstrument, index)}}}});
  }
  return contents;
}

// Inside single quotes the shell takes every character literally except the quote itself, which is
// therefore written by closing the string, adding an escaped quote and opening it again: it's
// becomes 'it'\''s'.
std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Our module with the imported tone set beside it: an extended set, or with `plain` a plain
// one, in which a held note plays on the program its channel has now (in an extended set it
// keeps the zone it started with).
class ModuleWithToneSet {
 public:
  explicit ModuleWithToneSet(bool plain = false) {
    std::filesystem::copy_file(QUINTARELLO_MODULE, modulePath());
    quintarello::test::writeFile(dir_.file("tones.sf2"),
                                 quintarello::test::buildSoundFont(toneFont()));
    const std::string command = shellQuoted(QUINTARELLO_IMPORT_TOOL) +
                                (plain ? " -q --plain " : " -q ") +
                                shellQuoted(dir_.file("tones.sf2")) + " -o " +
                                shellQuoted(dir_.file("SampleData")) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string modulePath() const {
    return dir_.file(std::filesystem::path(QUINTARELLO_MODULE).filename().string());
  }

 private:
  TempDir dir_;
};

// 480 ticks a quarter at 120 bpm: 960 ticks a second. Each note is key 60, 0.3 s long; the
// n-th starts at 0.6 n seconds.
constexpr std::uint32_t kTicksPerSecond = 960;
constexpr std::uint32_t kNoteTicks = 288;
constexpr std::uint32_t kSlotTicks = 576;

// The tick counts from the start of the song and the bytes are a whole message with its status
// byte; songFile() turns ticks into delta times.
struct SongEvent {
  std::uint32_t tick;
  std::vector<std::uint8_t> bytes;
};

// Writes a format 0 file of one track. It holds no tempo event, so the MIDI default of 120 bpm
// applies, on which kTicksPerSecond rests. The events come by value because they are sorted here.
Bytes songFile(std::vector<SongEvent> events) {
  // The sort must be stable: a bank select, a program change and a note on the same tick have to
  // stay in the order they were added, or the bank would reach the channel too late.
  std::stable_sort(events.begin(), events.end(),
                   [](const SongEvent& a, const SongEvent& b) { return a.tick < b.tick; });
  Bytes track;
  std::uint32_t now = 0;
  for (const SongEvent& event : events) {
    // The difference is unsigned and would wrap if an event came before its predecessor, so this
    // relies on the sort above.
    track =
        quintarello::test::join({track, quintarello::test::varLen(event.tick - now), event.bytes});
    now = event.tick;
  }
  track = quintarello::test::join({track, quintarello::test::endOfTrack(kTicksPerSecond)});
  return quintarello::test::join(
      {quintarello::test::smfHeader(0, 1, 480), quintarello::test::smfTrack(track)});
}

// Channels count from 0 here, while the texts in kSlots count from 1: channel 9 is their channel
// 10. Slot 2, for example, has its note on at tick 1152 and its note off at 1440.
void addNote(std::vector<SongEvent>& events, int channel, int slot) {
  const auto status = static_cast<std::uint8_t>(channel);
  events.push_back({slot * kSlotTicks, {static_cast<std::uint8_t>(0x90 | status), 60, 100}});
  events.push_back(
      {slot * kSlotTicks + kNoteTicks, {static_cast<std::uint8_t>(0x80 | status), 60, 0}});
}

std::vector<std::uint8_t> programChange(int channel, int program) {
  return {static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(program)};
}
// Controller 0 carries the high part of the bank number and controller 32 the low part (LSB).
std::vector<std::uint8_t> bankSelect(int channel, int controller, int value) {
  return {static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(controller),
          static_cast<std::uint8_t>(value)};
}

// The slots' channels and program messages, and the tone each slot must sound with and without
// General MIDI selection (0: silence, a program without zones).
struct SlotCase {
  const char* what;
  double generalMidi;
  double plain;
};
// Entry i describes the note that gmSong() puts in slot i, so the two must be changed together.
// Entry 2, for instance, expects the kit's 880 Hz with General MIDI, and 330 Hz without it, where
// bank 127 leaves melodic program 5 in place.
constexpr SlotCase kSlots[] = {
    {"channel 1 after program change 5", 330.0, 330.0},
    {"channel 10 after program change 5", 880.0, 330.0},
    {"channel 2 after bank 127 and program change 5", 880.0, 330.0},
    {"channel 3 after bank 127, bank 0 and program change 7", 495.0, 495.0},
    {"channel 4 without a program change", 220.0, 220.0},
    {"channel 5 after program change 7, then a bank 127 with no program change", 495.0, 495.0},
    {"channel 6 after program change 7", 495.0, 495.0},
    {"channel 6 after bank 120 and program change 7, mid-song", 880.0, 495.0},
    {"channel 7 after bank 126, LSB 5 and program change 0", 880.0, 220.0},
    {"channel 8 after bank 121 (GM2 melodic) and program change 0", 220.0, 220.0},
};

// Events are added slot by slot, not in time order, which songFile() restores. Slots have channels
// of their own, except that 6 and 7 share one, so the setup messages at tick 0 don't disturb each
// other.
std::vector<SongEvent> gmSong() {
  std::vector<SongEvent> events;
  events.push_back({0, programChange(0, 5)});
  addNote(events, 0, 0);
  events.push_back({0, programChange(9, 5)});
  addNote(events, 9, 1);
  events.push_back({0, bankSelect(1, 0, 127)});
  events.push_back({0, programChange(1, 5)});
  addNote(events, 1, 2);
  events.push_back({0, bankSelect(2, 0, 127)});
  // Ticks 1 and 2 put bank 0 after bank 127 but before the program change, so the drum bank is
  // already replaced when the program is chosen.
  events.push_back({1, bankSelect(2, 0, 0)});
  events.push_back({2, programChange(2, 7)});
  addNote(events, 2, 3);
  addNote(events, 3, 4);
  events.push_back({0, programChange(4, 7)});
  // Tick 2870 is about 10 ms before the note of slot 5. With no program change after it, the bank
  // select must leave the channel on program 7.
  events.push_back({5 * kSlotTicks - 10, bankSelect(4, 0, 127)});
  addNote(events, 4, 5);
  events.push_back({0, programChange(5, 7)});
  addNote(events, 5, 6);
  // Slot 6's note on this channel ended at tick 3744; the bank select at 4022 and the program
  // change at 4027 fall in the gap before slot 7 starts at 4032.
  events.push_back({7 * kSlotTicks - 10, bankSelect(5, 0, 120)});
  events.push_back({7 * kSlotTicks - 5, programChange(5, 7)});
  addNote(events, 5, 7);
  events.push_back({0, bankSelect(6, 0, 126)});
  events.push_back({0, bankSelect(6, 32, 5)});
  events.push_back({0, programChange(6, 0)});
  addNote(events, 6, 8);
  events.push_back({0, bankSelect(7, 0, 121)});
  events.push_back({0, programChange(7, 0)});
  addNote(events, 7, 9);
  return events;
}

// The frequency of the left channel over [from, from + frames) by its upward zero crossings
// (first to last), 0 when it is silent.
double toneAt(const Audio& audio, std::int64_t from, std::int64_t frames) {
  std::int64_t first = -1, last = -1;
  int crossings = 0;
  double peak = 0.0;
  // Each step also reads frame f + 1, so both bounds stop one frame early; a window reaching past
  // the end of the audio is merely cut short.
  for (std::int64_t f = from; f + 1 < from + frames && f + 1 < audio.frames; ++f) {
    peak = std::max(peak, static_cast<double>(std::fabs(audio.at(f, 0))));
    if (audio.at(f, 0) < 0.0f && audio.at(f + 1, 0) >= 0.0f) {
      if (first < 0) first = f;
      last = f;
      ++crossings;
    }
  }
  // Two crossings are the least that enclose a period, and requiring them also keeps the division
  // below from having a zero divisor.
  if (peak < 1e-3 || crossings < 2) return 0.0;
  // n crossings enclose n - 1 periods. Crossings are placed to whole frames, so over 0.2 s the
  // result is off by only about 0.1 Hz at 880 Hz.
  return (crossings - 1) * static_cast<double>(kRate) / static_cast<double>(last - first);
}

std::vector<double> slotTones(const Audio& audio) {
  std::vector<double> tones;
  const std::int64_t slot = static_cast<std::int64_t>(kRate) * kSlotTicks / kTicksPerSecond;
  for (std::size_t i = 0; i < std::size(kSlots); ++i) {
    // A slot is 26460 frames. The window opens 2205 frames (50 ms) into it, past the attack, and
    // lasts 8820 frames, closing at 0.25 s, before the note off at 0.3 s.
    tones.push_back(toneAt(audio, static_cast<std::int64_t>(i) * slot + kRate / 20, kRate / 5));
  }
  return tones;
}

TEST(GeneralMidiRender, ChannelTenAndDrumBanksPlayTheKitUnlessNoGmIsGiven) {
  ModuleWithToneSet set;
  TempDir dir;
  quintarello::test::writeFile(dir.file("gm.mid"), songFile(gmSong()));
  // Without the reverb, whose tail of one slot would blur the next one's tone.
  const std::vector<std::string> common = {"gm.mid",        "--plugin", set.modulePath(),
                                           "--per-channel", "-q",       "--tail",
                                           "0.5",           "--reverb", "off"};
  auto render = [&](const std::string& output, std::vector<std::string> extra) {
    std::vector<std::string> arguments = common;
    arguments.insert(arguments.end(), {"-o", output});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ToolRun run = runRenderTool(arguments, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readAudio(dir.file(output));
  };
  const Audio automatic = render("auto.wav", {});
  const Audio forced = render("gm.wav", {"--gm"});
  const Audio plain = render("plain.wav", {"--no-gm"});

  // Our module with a kit in program 128 chooses General MIDI by itself, to the bit.
  EXPECT_EQ(automatic.samples, forced.samples);
  const std::vector<double> gm = slotTones(forced);
  const std::vector<double> off = slotTones(plain);
  for (std::size_t i = 0; i < std::size(kSlots); ++i) {
    EXPECT_NEAR(gm[i], kSlots[i].generalMidi, 2.0) << kSlots[i].what << " (General MIDI)";
    EXPECT_NEAR(off[i], kSlots[i].plain, 2.0) << kSlots[i].what << " (--no-gm)";
  }
}

TEST(GeneralMidiRender, TheKitTakesOverOnTheProgramChangesFrame) {
  // A held note plays on the program its channel has now (the player looks the key up as it
  // renders), so a bank select and program change during it switch its sound on their frame:
  // renders with and without General MIDI agree to the bit before that frame, which lies
  // inside one large block, and differ from it on.
  ModuleWithToneSet set(true);
  TempDir dir;
  constexpr std::uint32_t kSwitch = kSlotTicks;
  constexpr std::uint32_t kNote = kSwitch - 10;
  constexpr std::int32_t kBlock = 4096;
  const std::int64_t switchFrame = static_cast<std::int64_t>(kRate) * kSwitch / kTicksPerSecond;
  const std::int64_t noteFrame = static_cast<std::int64_t>(kRate) * kNote / kTicksPerSecond;
  ASSERT_EQ(noteFrame / kBlock, switchFrame / kBlock);
  std::vector<SongEvent> events = {{0, programChange(0, 7)},
                                   {kNote, {0x90, 60, 100}},
                                   {kSwitch, bankSelect(0, 0, 127)},
                                   {kSwitch, programChange(0, 7)},
                                   {kNote + kNoteTicks, {0x80, 60, 0}}};
  quintarello::test::writeFile(dir.file("switch.mid"), songFile(events));
  auto render = [&](const std::string& output, const std::string& choice) {
    ToolRun run = runRenderTool(
        {"switch.mid", "--plugin", set.modulePath(), "--per-channel", "-q", choice, "--tail", "0.2",
         "--block-size", std::to_string(kBlock), "--format", "float", "-o", output},
        dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readAudio(dir.file(output));
  };
  const Audio gm = render("gm.wav", "--gm");
  const Audio plain = render("plain.wav", "--no-gm");
  ASSERT_EQ(gm.frames, plain.frames);
  std::int64_t firstDifference = 0;
  while (firstDifference < gm.frames && gm.at(firstDifference, 0) == plain.at(firstDifference, 0)) {
    ++firstDifference;
  }
  EXPECT_EQ(firstDifference, switchFrame);
  EXPECT_NEAR(toneAt(gm, noteFrame + kRate / 400, switchFrame - noteFrame - kRate / 400), 495.0,
              10.0);
  EXPECT_NEAR(toneAt(gm, switchFrame + kRate / 20, kRate / 10), 880.0, 2.0);
  EXPECT_NEAR(toneAt(plain, switchFrame + kRate / 20, kRate / 10), 495.0, 2.0);
}

// Two channels of the tone set: channel 1 on program 0, channel 2 on program 7, with short
// notes and, when `sends`, controller 91 and 93 changes mid-song (one of them inside a block).
std::vector<SongEvent> effectsSong(bool sends) {
  std::vector<SongEvent> events = {{0, programChange(1, 7)}};
  addNote(events, 0, 0);
  addNote(events, 1, 1);
  addNote(events, 0, 2);
  if (sends) {
    events.push_back({kSlotTicks - 3, bankSelect(0, 91, 100)});
    events.push_back({kSlotTicks + 7, bankSelect(1, 93, 90)});
    events.push_back({2 * kSlotTicks + 5, bankSelect(1, 91, 0)});
  }
  return events;
}

std::vector<SongEvent> withoutSends() {
  std::vector<SongEvent> events = effectsSong(false);
  events.push_back({0, bankSelect(0, 91, 0)});
  events.push_back({0, bankSelect(1, 91, 0)});
  return events;
}

class GeneralMidiEffects : public ::testing::Test {
 protected:
  Audio render(const std::string& song, const std::string& output, std::vector<std::string> extra) {
    std::vector<std::string> arguments = {song,  "--plugin", set_.modulePath(), "--per-channel",
                                          "-q",  "--format", "float",           "-o",
                                          output};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ToolRun run = runRenderTool(arguments, dir_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readAudio(dir_.file(output));
  }
  ModuleWithToneSet set_;
  TempDir dir_;
};

// The effects come after the instruments: turned off, or fed nothing by the channels'
// controllers, they leave the mix the instruments' own, to the bit (as without General MIDI,
// which has no effects); on, the sound rings on after the last note and then ends in exact
// zeros, not in ever smaller numbers.
TEST_F(GeneralMidiEffects, ComeAfterTheInstrumentsAndRingOutToExactSilence) {
  quintarello::test::writeFile(dir_.file("song.mid"), songFile(effectsSong(true)));
  quintarello::test::writeFile(dir_.file("dry.mid"), songFile(withoutSends()));
  const Audio plain = render("song.mid", "plain.wav", {"--no-gm", "--tail", "12"});
  const Audio off =
      render("song.mid", "off.wav", {"--reverb", "off", "--chorus", "off", "--tail", "12"});
  const Audio unsent = render("dry.mid", "unsent.wav", {"--chorus", "off", "--tail", "12"});
  const Audio on = render("song.mid", "on.wav", {"--tail", "12"});
  EXPECT_TRUE(off.samples == plain.samples);
  EXPECT_TRUE(unsent.samples == plain.samples);
  ASSERT_EQ(on.frames, plain.frames);
  EXPECT_FALSE(on.samples == plain.samples);

  // The last note ends 1.5 s in: half a second later the instruments are silent, the reverb
  // (which falls by 60 dB in about a second) is not.
  const std::int64_t lastNote =
      static_cast<std::int64_t>(kRate) * (2 * kSlotTicks + kNoteTicks) / kTicksPerSecond;
  auto loudest = [](const Audio& audio, std::int64_t from, std::int64_t to) {
    float peak = 0.0f;
    for (std::int64_t f = from; f < to; ++f) {
      peak = std::max({peak, std::fabs(audio.at(f, 0)), std::fabs(audio.at(f, 1))});
    }
    return peak;
  };
  EXPECT_LT(loudest(plain, lastNote + kRate / 2, lastNote + kRate), 1e-5f);
  EXPECT_GT(loudest(on, lastNote + kRate / 2, lastNote + kRate), 1e-4f);
  EXPECT_EQ(loudest(on, on.frames - kRate, on.frames), 0.0f);
}

TEST_F(GeneralMidiEffects, AreTheSameToTheBitAtEveryBlockSizeAndJobCount) {
  quintarello::test::writeFile(dir_.file("song.mid"), songFile(effectsSong(true)));
  const Audio reference = render("song.mid", "512.wav", {"--tail", "1"});
  for (const char* block : {"1", "37", "4096"}) {
    SCOPED_TRACE(block);
    const Audio other =
        render("song.mid", std::string(block) + ".wav", {"--tail", "1", "--block-size", block});
    EXPECT_TRUE(other.samples == reference.samples);
  }
  // Three copies of the song in a batch, one at a time and side by side.
  std::filesystem::create_directory(dir_.file("more"));
  for (const char* name : {"more/a.mid", "more/b.mid", "more/c.mid"}) {
    quintarello::test::writeFile(dir_.file(name), songFile(effectsSong(true)));
  }
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    std::filesystem::remove_all(dir_.file("out"));
    ToolRun run = runRenderTool(
        {"more/a.mid", "more/b.mid", "more/c.mid", "--plugin", set_.modulePath(), "--per-channel",
         "-q", "--format", "float", "--tail", "1", "--jobs", jobs, "-o", "out"},
        dir_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"out/a.wav", "out/b.wav", "out/c.wav"}) {
      EXPECT_TRUE(readAudio(dir_.file(name)).samples == reference.samples) << name;
    }
  }
}

// Each channel's stem is its sound and what its sends make of it: with the effects off they
// sum to the mix to the bit (summed in channel order, as the mix is), with them on to the
// rounding of the effects' arithmetic, which the stems do apart.
TEST_F(GeneralMidiEffects, StemsSumToTheMix) {
  quintarello::test::writeFile(dir_.file("song.mid"), songFile(effectsSong(true)));
  for (bool effects : {false, true}) {
    SCOPED_TRACE(effects ? "effects on" : "effects off");
    std::vector<std::string> extra = {"--stems", "stems", "--tail", "2"};
    if (!effects) extra.insert(extra.end(), {"--reverb", "off", "--chorus", "off"});
    const Audio mix = render("song.mid", "mix.wav", extra);
    const Audio first = readAudio(dir_.file("stems/song.ch01.wav"));
    const Audio second = readAudio(dir_.file("stems/song.ch02.wav"));
    ASSERT_EQ(first.frames, mix.frames);
    ASSERT_EQ(second.frames, mix.frames);
    float largest = 0.0f, error = 0.0f;
    for (std::size_t i = 0; i < mix.samples.size(); ++i) {
      const float sum = (0.0f + first.samples[i]) + second.samples[i];
      largest = std::max(largest, std::fabs(mix.samples[i]));
      error = std::max(error, std::fabs(sum - mix.samples[i]));
    }
    EXPECT_GT(largest, 0.01f);  // not silent
    if (effects) {
      EXPECT_LT(error, 1e-5f * largest);
    } else {
      EXPECT_EQ(error, 0.0f);
    }
  }
}

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// --sample-data plays our instrument, the module or the LV2 bundle as built (with the demo
// set beside it), with the set named: as a copy of the module beside that set plays it.
TEST(SampleDataOption, PlaysTheNamedSetWithTheModuleOrBundleAsBuilt) {
  ModuleWithToneSet set;
  TempDir dir;
  quintarello::test::writeFile(dir.file("song.mid"), songFile(effectsSong(true)));
  std::filesystem::create_directory(dir.file("tmp"));
  const std::string temporary = "TMPDIR=" + dir.file("tmp");
  auto render = [&](const std::string& output, std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"song.mid", "--per-channel", "-q", "--format", "float",
                                          "--tail",   "0.5",           "-o", output};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ToolRun run = runRenderTool(arguments, dir, temporary);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readAudio(dir.file(output)).samples;
  };
  const std::string tones = std::filesystem::path(set.modulePath()).parent_path() / "SampleData";
  const std::vector<float> beside = render("beside.wav", {"--plugin", set.modulePath()});
  const std::vector<float> demo = render("demo.wav", {"--plugin", QUINTARELLO_MODULE});
  ASSERT_FALSE(beside == demo) << "the module as built plays the tone set already";
  EXPECT_TRUE(render("linked.wav", {"--plugin", QUINTARELLO_MODULE, "--sample-data", tones}) ==
              beside);
#ifdef QUINTARELLO_LV2_BUNDLE
  // The renderer knows the LV2 plug-in for ours by no unique ID, so General MIDI is asked for.
  EXPECT_TRUE(render("bundle.wav", {"--plugin", QUINTARELLO_LV2_BUNDLE, "--sample-data", tones,
                                    "--gm"}) == beside);
#endif
  EXPECT_TRUE(entriesOf(dir.file("tmp")).empty()) << "the links were left behind";
  EXPECT_TRUE(std::filesystem::exists(tones + "/samples.txt"));

  ToolRun missing = runRenderTool({"song.mid", "--sample-data", "nowhere", "-q"}, dir, temporary);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("nowhere: "), std::string::npos) << missing.err;
}

// --soundfont imports on first use into the cache, plays from it after, and plays what the
// importer's own set beside the module plays. The cache keeps the sets used last within its
// bound; --no-cache leaves nothing behind.
TEST(SoundFontOption, ImportsOnceIntoTheCacheAndPlaysAsTheImportedSet) {
  ModuleWithToneSet set;
  TempDir dir;
  quintarello::test::writeFile(dir.file("song.mid"), songFile(effectsSong(true)));
  quintarello::test::writeFile(dir.file("tones.sf2"),
                               quintarello::test::buildSoundFont(toneFont()));
  quintarello::test::writeFile(dir.file("other.sf2"),
                               quintarello::test::buildSoundFont(toneFont()));
  std::filesystem::create_directory(dir.file("tmp"));
  const std::string environment =
      "TMPDIR=" + dir.file("tmp") + " XDG_CACHE_HOME=" + dir.file("cache");
  auto render = [&](const std::string& font, const std::string& output,
                    const std::string& more = "", std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"song.mid", "--soundfont", font, "--format", "float",
                                          "--tail",   "0.5",         "-o", output};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ToolRun run = runRenderTool(arguments, dir, environment + more);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return std::make_pair(readAudio(dir.file(output)).samples, run.err);
  };
  ToolRun beside = runRenderTool({"song.mid", "--plugin", set.modulePath(), "--per-channel", "-q",
                                  "--format", "float", "--tail", "0.5", "-o", "beside.wav"},
                                 dir);
  ASSERT_EQ(beside.exitCode, 0) << beside.err;
  const std::vector<float> expected = readAudio(dir.file("beside.wav")).samples;

  const auto first = render("tones.sf2", "first.wav");
  EXPECT_NE(first.second.find("importing tones.sf2"), std::string::npos) << first.second;
  EXPECT_TRUE(first.first == expected);
  const auto second = render("tones.sf2", "second.wav");
  EXPECT_EQ(second.second.find("importing"), std::string::npos) << second.second;
  EXPECT_TRUE(second.first == expected);
  const std::vector<std::string> entries = entriesOf(dir.file("cache/quintarello"));
  ASSERT_EQ(entries.size(), 1u);
  const std::string entry = dir.file("cache/quintarello/" + entries[0]);
  EXPECT_EQ(entriesOf(entry), (std::vector<std::string>{"SampleData", "key.txt", "last-used"}));

  // Another file, another entry; with room for one set only, the one used longer ago goes.
  render("other.sf2", "other.wav", " QUINTARELLO_CACHE_BYTES=1");
  const std::vector<std::string> after = entriesOf(dir.file("cache/quintarello"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], entries[0]);

  const auto once = render("tones.sf2", "once.wav", "", {"--no-cache"});
  EXPECT_TRUE(once.first == expected);
  EXPECT_EQ(entriesOf(dir.file("cache/quintarello")), after);
  EXPECT_TRUE(entriesOf(dir.file("tmp")).empty()) << "the set or the links were left behind";

  ToolRun broken = runRenderTool({"song.mid", "--soundfont", "song.mid", "-q"}, dir, environment);
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.err.find("song.mid: "), std::string::npos) << broken.err;
  EXPECT_EQ(entriesOf(dir.file("cache/quintarello")), after);
}

// An SFZ instrument's cached set is the import of the .sfz file and of every file it reads: a
// sample or an included file that changes, one that was missing and appears, imports it anew
// (and plays the new sound); untouched, the set is taken from the cache.
TEST(SoundFontOption, AnSfzSetIsImportedAgainWhenAFileItReadsChanges) {
  TempDir dir;
  std::vector<SongEvent> events;
  addNote(events, 0, 0);
  quintarello::test::writeFile(dir.file("song.mid"), songFile(events));
  std::filesystem::create_directories(dir.file("strings/samples"));
  auto tone = [&](const std::string& name, double hertz, std::size_t frames) {
    quintarello::test::writeFile(
        dir.file("strings/samples/" + name),
        quintarello::test::pcm16Wave(quintarello::test::sineFrames(hertz, kRate, frames, 0.5)));
  };
  tone("low.wav", 220.0, kRate / 2);
  quintarello::test::writeText(dir.file("strings/strings.sfz"), "#include \"regions.sfz\"\n");
  quintarello::test::writeText(dir.file("strings/regions.sfz"),
                               "<region> sample=samples/low.wav pitch_keycenter=60\n"
                               "<region> sample=samples/high.wav key=100\n");
  const std::string environment = "XDG_CACHE_HOME=" + dir.file("cache");
  int renders = 0;
  // The render's samples, and whether it imported the set.
  auto render = [&] {
    const std::string output = "out" + std::to_string(renders++) + ".wav";
    ToolRun run = runRenderTool({"song.mid", "--soundfont", "strings/strings.sfz", "--format",
                                 "float", "--tail", "0.5", "-o", output},
                                dir, environment);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return std::make_pair(readAudio(dir.file(output)).samples,
                          run.err.find("importing") != std::string::npos);
  };
  const auto first = render();
  EXPECT_TRUE(first.second);
  EXPECT_FALSE(render().second) << "taken from the cache";

  struct Change {
    const char* what;
    std::function<void()> make;
    bool newSound;
  };
  const Change changes[] = {
      {"the sample played", [&] { tone("low.wav", 440.0, kRate / 2 + 100); }, true},
      {"a sample that was missing appears", [&] { tone("high.wav", 880.0, kRate / 4); }, false},
      {"an included file",
       [&] {
         quintarello::test::writeText(dir.file("strings/regions.sfz"),
                                      "<region> sample=samples/low.wav pitch_keycenter=48\n");
       },
       true},
  };
  std::vector<float> last = first.first;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    const auto changed = render();
    EXPECT_TRUE(changed.second) << "not imported again";
    EXPECT_EQ(changed.first != last, change.newSound);
    EXPECT_FALSE(render().second) << "taken from the cache";
    last = changed.first;
  }
}

// The first two cases lack --per-channel, the third makes both choices and the last gives a value
// to a plain switch. No x.mid is created, so exit code 2 with "gm" in the message shows that the
// options were refused, not the file.
TEST(GeneralMidiRender, OptionsAskForPerChannelAndOneChoice) {
  TempDir dir;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"x.mid", "--gm"},
                                                    {"x.mid", "--no-gm"},
                                                    {"x.mid", "--per-channel", "--gm", "--no-gm"},
                                                    {"x.mid", "--per-channel", "--gm=1"}}) {
    ToolRun run = runRenderTool(arguments, dir);
    EXPECT_EQ(run.exitCode, 2) << arguments.back();
    EXPECT_NE(run.err.find("gm"), std::string::npos) << run.err;
  }
}

#endif

}  // namespace
}  // namespace quintarello::render::test
