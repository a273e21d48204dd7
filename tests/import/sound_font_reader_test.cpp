// The SoundFont reader on hand-made files: generators folded as the format says (global zones,
// preset offsets over instrument values, ranges intersected), stereo pairs joined, malformed
// files refused with the file and the byte offset; and the Debian soundfonts as sf2dump sees them.

#include "tools/import/sound_font_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "import_test_support.h"
#include "support/needed_tool.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

using import::SourceInstrument;

SoundFontSample sine(const std::string& name, int key, std::uint32_t rate = 22050) {
  SoundFontSample s;
  s.name = name;
  s.pcm = sineFrames(441.0, rate, 2000, 0.5);
  s.rate = rate;
  s.key = key;
  s.loopStart = 100;
  s.loopEnd = 1900;
  return s;
}

SourceInstrument readBack(const SoundFontContents& contents, const TempDir& dir) {
  writeBytes(dir.file("t.sf2"), buildSoundFont(contents));
  SourceInstrument out;
  std::string error;
  EXPECT_TRUE(import::readSoundFontFile(dir.file("t.sf2"), out, error)) << error;
  return out;
}

TEST(SoundFontReader, FoldsGlobalZonesAndPresetOffsetsOverInstrumentValues) {
  TempDir dir;
  SoundFontContents contents =
      singlePreset({sine("A", 57), sine("B", 69)},
                   {// global zone: attenuation, an envelope, a fine tune the second zone overrides
                    {{generator(kGenAttenuation, 60), generator(kGenAttack, -1200),
                      generator(kGenSustain, 200), generator(kGenFineTune, 7)}},
                    {{rangeGenerator(kGenKeyRange, 0, 63), generator(kGenSampleModes, 1),
                      generator(kGenSampleId, 0)}},
                    {{rangeGenerator(kGenKeyRange, 64, 127), rangeGenerator(kGenVelRange, 10, 90),
                      generator(kGenFineTune, -5), generator(kGenRootKey, 70),
                      generator(kGenScaleTuning, 50), generator(kGenSampleId, 1)}}},
                   // the preset adds to the instrument's values and narrows its key range
                   {rangeGenerator(kGenKeyRange, 20, 100), generator(kGenAttenuation, 40),
                    generator(kGenCoarseTune, 2), generator(kGenAttack, 1200)});
  const SourceInstrument in = readBack(contents, dir);
  ASSERT_EQ(in.presets.size(), 1u);
  const auto& zones = in.presets[0].zones;
  ASSERT_EQ(zones.size(), 2u);
  const auto& low = zones[0];
  EXPECT_EQ(low.keyLow, 20);
  EXPECT_EQ(low.keyHigh, 63);
  EXPECT_DOUBLE_EQ(low.attenuationDb, 10.0);  // 60 + 40 cB
  EXPECT_DOUBLE_EQ(low.tuneCents, 207.0);  // coarse 2 from the preset, fine 7 from the global zone
  EXPECT_EQ(low.rootKey, 57);              // the sample's own key
  EXPECT_EQ(low.loopMode, import::LoopMode::Continuous);
  EXPECT_EQ(low.loopStart, 100u);
  EXPECT_EQ(low.loopEnd, 1900u);
  EXPECT_NEAR(low.envelope.attack, 1.0, 1e-12);  // -1200 + 1200 timecents
  EXPECT_DOUBLE_EQ(low.envelope.sustainDb, 20.0);
  const auto& high = zones[1];
  EXPECT_EQ(high.keyLow, 64);
  EXPECT_EQ(high.keyHigh, 100);
  EXPECT_EQ(high.velocityLow, 10);
  EXPECT_EQ(high.velocityHigh, 90);
  EXPECT_DOUBLE_EQ(high.tuneCents, 195.0);
  EXPECT_EQ(high.rootKey, 70);
  EXPECT_EQ(high.scaleTuning, 50);
  EXPECT_EQ(high.loopMode, import::LoopMode::None);
  // Only the samples the zones play are read, each once.
  ASSERT_EQ(in.samples.size(), 2u);
  EXPECT_EQ(in.samples[0].frameCount(), 2000u);
  EXPECT_EQ(in.samples[0].rate, 22050u);
  EXPECT_NEAR(in.samples[0].frames[10], 0.5 * std::sin(2 * M_PI * 441.0 * 10 / 22050), 1e-4);
}

// Joined by the link where it holds, and by side and range where the file leaves every link 0.
TEST(SoundFontReader, JoinsALeftAndRightZoneOverTheSameKeysIntoOneStereoZone) {
  for (const bool linkHolds : {true, false}) {
    TempDir dir;
    SoundFontSample mono = sine("M", 60), right = sine("R", 60), left = sine("L", 60);
    right.type = 2;
    right.link = linkHolds ? 2 : 0;
    left.type = 4;
    left.link = linkHolds ? 1 : 0;
    const SourceInstrument in =
        readBack(singlePreset({mono, right, left},
                              {{{generator(kGenPan, 500), generator(kGenSampleId, 1)}},
                               {{generator(kGenPan, -500), generator(kGenSampleId, 2)}}}),
                 dir);
    ASSERT_EQ(in.presets[0].zones.size(), 1u) << linkHolds;
    const auto& zone = in.presets[0].zones[0];
    EXPECT_EQ(in.samples[static_cast<std::size_t>(zone.sample)].name, "L");
    ASSERT_GE(zone.rightSample, 0);
    EXPECT_EQ(in.samples[static_cast<std::size_t>(zone.rightSample)].name, "R");
    EXPECT_EQ(zone.pan, 0.0);
  }
}

TEST(SoundFontReader, NamesAreWrittenAsUtf8) {
  TempDir dir;
  struct Case {
    std::string stored, read;
  };
  const Case cases[] = {
      {"Caf\xe9 Organ", "Caf\xc3\xa9 Organ"},      // Latin-1, transcoded
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // UTF-8 already, kept
      {"Bad \x81 byte", "Bad \xef\xbf\xbd byte"},  // no text in Latin-1: replaced
  };
  for (const Case& c : cases) {
    SoundFontContents contents =
        singlePreset({sine(c.stored, 60)}, {{{generator(kGenSampleId, 0)}}});
    contents.presets[0].name = c.stored;
    const SourceInstrument in = readBack(contents, dir);
    ASSERT_EQ(in.presets.size(), 1u);
    EXPECT_EQ(in.presets[0].name, c.read);
    ASSERT_EQ(in.samples.size(), 1u);
    EXPECT_EQ(in.samples[0].name, c.read);
    const bool noted = !in.notes.empty() && in.notes.back().find("U+FFFD") != std::string::npos;
    EXPECT_EQ(noted, c.read.find("\xef\xbf\xbd") != std::string::npos) << c.read;
  }
}

// Each case breaks one thing of a good file; the reader must refuse it with one message
// naming the file and a byte offset, never crash.
TEST(SoundFontReader, RefusesMalformedFilesWithTheFileAndByteOffset) {
  const std::vector<std::uint8_t> good =
      buildSoundFont(singlePreset({sine("A", 60)}, {{{generator(kGenSampleId, 0)}}}));
  auto find = [&](const char* tag) {
    for (std::size_t i = 0; i + 4 <= good.size(); ++i) {
      if (std::equal(tag, tag + 4, good.begin() + static_cast<std::ptrdiff_t>(i))) return i;
    }
    return good.size();
  };
  auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"not a RIFF file", [](auto& b) { b[0] = 'X'; }, "not a SoundFont"},
      {"version 1", [&](auto& b) { b[find("ifil") + 8] = 1; }, "neither SoundFont 2 nor 3"},
      {"cut in the hydra", [&](auto& b) { b.resize(find("shdr") + 20); }, "byte"},
      {"phdr of an odd size", [&](auto& b) { put32(b, find("phdr") + 4, 37); },
       "not a multiple of 38"},
      {"preset bag beyond its table", [&](auto& b) { b[find("phdr") + 8 + 38 + 24] = 9; },
       "outside the bag table"},
      {"generators beyond their table", [&](auto& b) { b[find("pbag") + 8] = 7; },
       "outside the generator table"},
      {"instrument that is not there", [&](auto& b) { b[find("pgen") + 8 + 2] = 5; },
       "names instrument 5"},
      {"no pdta list", [&](auto& b) { b[find("pdta")] = 'x'; }, "no preset data"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.spoil(bytes);
    const std::string path = dir.file("bad.sf2");
    writeBytes(path, bytes);
    SourceInstrument out;
    std::string error;
    EXPECT_FALSE(import::readSoundFontFile(path, out, error)) << c.name;
    EXPECT_EQ(error.rfind(path + ": byte ", 0), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
  // And the phdr fault is placed at the phdr chunk's header.
  std::vector<std::uint8_t> bytes = good;
  put32(bytes, find("phdr") + 4, 37);
  writeBytes(dir.file("bad.sf2"), bytes);
  SourceInstrument out;
  std::string error;
  import::readSoundFontFile(dir.file("bad.sf2"), out, error);
  EXPECT_NE(error.find("byte " + std::to_string(find("phdr")) + ":"), std::string::npos) << error;
}

// A fault of one sample is local: the zones playing it are dropped, or mended to the nearest
// value that plays, and the notes say which; the other zones read as ever.
TEST(SoundFontReader, DropsOrMendsTheZonesOfOneFaultySample) {
  auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::vector<std::uint8_t> good = buildSoundFont(
      singlePreset({sine("Good", 60), sine("Bad", 72)},
                   {{{rangeGenerator(kGenKeyRange, 0, 63), generator(kGenSampleId, 0)}},
                    {{rangeGenerator(kGenKeyRange, 64, 127), generator(kGenSampleModes, 1),
                      generator(kGenSampleId, 1)}}}));
  std::size_t shdr = 0;
  while (!std::equal(good.begin() + static_cast<std::ptrdiff_t>(shdr),
                     good.begin() + static_cast<std::ptrdiff_t>(shdr) + 4, "shdr"))
    ++shdr;
  const std::size_t bad = shdr + 8 + 46;  // the second sample header
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    const char* says;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"rate 0", [&](auto& b) { put32(b, bad + 36, 0); }, "has a rate of 0 Hz", true},
      {"outside the sample data", [&](auto& b) { put32(b, bad + 24, 1u << 30); },
       "lies outside the sample data", true},
      {"rate 50 Hz", [&](auto& b) { put32(b, bad + 36, 50); }, "plays at 100 Hz", false},
      {"loop end past the end", [&](auto& b) { put32(b, bad + 32, 2000 + 2000 + 500); },
       "loop end past their sample's end, brought back to it", false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.spoil(bytes);
    writeBytes(dir.file("t.sf2"), bytes);
    SourceInstrument in;
    std::string error;
    ASSERT_TRUE(import::readSoundFontFile(dir.file("t.sf2"), in, error)) << c.name << ": " << error;
    ASSERT_EQ(in.presets.size(), 1u);
    const auto& zones = in.presets[0].zones;
    std::string notes;
    for (const auto& n : in.notes) notes += n + "\n";
    for (const auto& n : in.presets[0].notes) notes += n + "\n";
    EXPECT_NE(notes.find(c.says), std::string::npos) << c.name << ": " << notes;
    ASSERT_EQ(zones.size(), c.dropped ? 1u : 2u) << c.name;
    EXPECT_EQ(in.samples[static_cast<std::size_t>(zones[0].sample)].name, "Good") << c.name;
    if (c.dropped) continue;
    EXPECT_EQ(zones[1].keyLow, 64) << c.name;
    if (std::string(c.name) == "rate 50 Hz") {
      EXPECT_EQ(in.samples[static_cast<std::size_t>(zones[1].sample)].rate, 100u);
    }
    if (std::string(c.name) == "loop end past the end") {
      EXPECT_EQ(zones[1].loopMode, import::LoopMode::Continuous);
      EXPECT_EQ(zones[1].loopEnd, 2000u);  // the sample's end
    }
  }
}

// An sdta list of odd size whose pad byte is missing (MuseScore's SF3 fonts): the pdta list
// that follows at once is found where it stands.
TEST(SoundFontReader, FindsTheListAfterAnOddListWithoutItsPadByte) {
  std::vector<std::uint8_t> bytes =
      buildSoundFont(singlePreset({sine("A", 60)}, {{{generator(kGenSampleId, 0)}}}));
  auto at = [&](const char* tag) {
    std::size_t i = 0;
    while (!std::equal(tag, tag + 4, bytes.begin() + static_cast<std::ptrdiff_t>(i))) ++i;
    return i;
  };
  auto add32 = [&](std::size_t where, std::uint32_t v) {
    std::uint32_t old = 0;
    for (int i = 0; i < 4; ++i) old |= std::uint32_t{bytes[where + i]} << (8 * i);
    for (int i = 0; i < 4; ++i) bytes[where + i] = static_cast<std::uint8_t>((old + v) >> (8 * i));
  };
  // One byte more in the smpl chunk, so that it and its list are odd, and no pad byte after.
  const std::size_t smpl = at("smpl");
  const std::size_t listSize = smpl - 8;  // the sdta list's size field
  std::uint32_t smplSize = 0;
  for (int i = 0; i < 4; ++i) smplSize |= std::uint32_t{bytes[smpl + 4 + i]} << (8 * i);
  ASSERT_EQ(smplSize % 2, 0u);
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(smpl + 8 + smplSize), 0x7F);
  add32(smpl + 4, 1);
  add32(listSize, 1);
  add32(4, 1);  // the RIFF form
  TempDir dir;
  writeBytes(dir.file("odd.sf2"), bytes);
  SourceInstrument in;
  std::string error;
  ASSERT_TRUE(import::readSoundFontFile(dir.file("odd.sf2"), in, error)) << error;
  ASSERT_EQ(in.presets.size(), 1u);
  EXPECT_EQ(in.presets[0].zones.size(), 1u);
  EXPECT_EQ(in.samples.at(0).frameCount(), 2000u);
}

// The Debian soundfonts read as sf2dump (gigtools) reads them: the same presets, banks and names.
TEST(SoundFontReader, ReadsTheDebianSoundFontsAsSf2dumpDoes) {
  const std::vector<std::string> files = {"/usr/share/sounds/sf2/TimGM6mb.sf2",
                                          "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
  QUINTARELLO_NEEDS_TOOL(std::filesystem::exists("/usr/bin/sf2dump"), "sf2dump (gigtools)");
  int checked = 0;
  for (const std::string& file : files) {
    if (!std::filesystem::exists(file)) continue;
    ++checked;
    SourceInstrument in;
    std::string error;
    ASSERT_TRUE(import::readSoundFontFile(file, in, error)) << error;
    const CommandResult dump = runCommand("/usr/bin/sf2dump", {file});
    std::set<std::string> theirs, ours;
    std::size_t at = dump.output.find("\nPresets (");
    ASSERT_NE(at, std::string::npos);
    std::istringstream lines(dump.output.substr(at + 1));
    std::string line;
    while (std::getline(lines, line)) {
      // "\tName (Preset: 73, Bank: 0, Preset bag: 0)"
      const auto open = line.find(" (Preset: ");
      if (line.size() < 2 || line[0] != '\t' || line[1] == '\t' || open == std::string::npos)
        continue;
      int preset = 0, bank = 0;
      std::sscanf(line.c_str() + open, " (Preset: %d, Bank: %d", &preset, &bank);
      theirs.insert(line.substr(1, open - 1) + "/" + std::to_string(bank) + "/" +
                    std::to_string(preset));
    }
    for (const auto& p : in.presets)
      ours.insert(p.name + "/" + std::to_string(p.bank) + "/" + std::to_string(p.program));
    EXPECT_EQ(ours, theirs) << file;
    EXPECT_GE(in.presets.size(), 128u) << file;
  }
  QUINTARELLO_NEEDS_TOOL(checked > 0, "a Debian soundfont (timgm6mb-soundfont)");
}

}  // namespace
}  // namespace quintarello::test
