// quintarello-import as a user runs it: the GM layout and the choices that change it, the
// written set as the doctor judges it, an existing target kept or replaced only whole, malformed
// input refused with nothing written, the player's limits met, and the report.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "import_test_support.h"
#include "support/temp_dir.h"
#include "tools/utf8_text.h"

namespace quintarello::test {
namespace {

namespace fs = std::filesystem;

SoundFontSample shortSine(const std::string& name) {
  SoundFontSample s;
  s.name = name;
  s.pcm = sineFrames(441.0, 44100, 441, 0.5);
  s.key = 69;
  return s;
}

// Presets 0 and 5 of bank 0, a second melodic bank, and two drum kits.
SoundFontContents gmLike() {
  SoundFontContents contents;
  contents.samples = {shortSine("A"), shortSine("B")};
  contents.instruments = {{"I", {{{generator(kGenSampleId, 0)}}}},
                          {"J", {{{generator(kGenSampleId, 1)}}}}};
  auto preset = [](const char* name, int number, int bank, int instrument) {
    return SoundFontPreset{name, number, bank, {{{generator(kGenInstrument, instrument)}}}};
  };
  contents.presets = {preset("Piano", 0, 0, 0), preset("A very long preset name!", 5, 0, 1),
                      preset("Other Piano", 0, 8, 1), preset("Standard", 0, 128, 1),
                      preset("Room", 8, 128, 0)};
  return contents;
}

TEST(ImportCommand, LaysOutAGmSetThatTheDoctorPassesAndChoicesChangeIt) {
  TempDir dir;
  writeBytes(dir.file("gm.sf2"), buildSoundFont(gmLike()));
  const CommandResult r = runImport({dir.file("gm.sf2"), "-o", dir.file("set")});
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> names = programNames(dir.file("set"));
  ASSERT_EQ(names.size(), 129u);
  EXPECT_EQ(names[0], "Piano");
  EXPECT_EQ(names[5], "A very long preset n");  // the format's 20 characters
  EXPECT_EQ(names[128], "Standard");
  EXPECT_NE(r.output.find("3 programs, 3 samples"), std::string::npos)
      << r.output;  // with the silence
  const CommandResult doctor = runCommand(QUINTARELLO_DOCTOR_PATH, {dir.file("set")});
  EXPECT_EQ(doctor.status, 0) << doctor.output;

  // Another bank, another kit, a preset put by hand, one preset into one program.
  ASSERT_EQ(
      runImport({dir.file("gm.sf2"), "-o", dir.file("b8"), "--bank", "8", "--drum-kit", "8", "-q"})
          .status,
      0);
  names = programNames(dir.file("b8"));
  EXPECT_EQ(names[0], "Other Piano");
  EXPECT_EQ(names[128], "Room");
  ASSERT_EQ(runImport({dir.file("gm.sf2"), "-o", dir.file("p"), "--preset", "0:5=10", "--preset",
                       "128:8=11", "-q"})
                .status,
            0);
  names = programNames(dir.file("p"));
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names[11], "Room");
  ASSERT_EQ(runImport({dir.file("gm.sf2"), "-o", dir.file("one"), "--preset", "0:0", "--program",
                       "3", "-q"})
                .status,
            0);
  EXPECT_EQ(programNames(dir.file("one")).back(), "Piano");
  EXPECT_EQ(programNames(dir.file("one")).size(), 4u);
  // --program with several presets and none named is refused.
  EXPECT_EQ(runImport({dir.file("gm.sf2"), "-o", dir.file("two"), "--program", "3"}).status, 1);
  EXPECT_FALSE(fs::exists(dir.file("two")));
}

TEST(ImportCommand, KeepsAnExistingTargetUnlessForcedAndThenReplacesItWhole) {
  TempDir dir;
  writeBytes(dir.file("gm.sf2"), buildSoundFont(gmLike()));
  fs::create_directory(dir.file("set"));
  std::ofstream(dir.file("set/samples.txt")) << "old.wav,Old,60\n";
  CommandResult r = runImport({dir.file("gm.sf2"), "-o", dir.file("set")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("--force"), std::string::npos) << r.output;
  EXPECT_EQ(sampleCount(dir.file("set")), 1);
  r = runImport({dir.file("gm.sf2"), "-o", dir.file("set"), "--force", "-q"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(sampleCount(dir.file("set")), 3);
  // A folder holding more than a set is never replaced, nor one that holds the input.
  fs::create_directory(dir.file("set/sub"));
  EXPECT_EQ(runImport({dir.file("gm.sf2"), "-o", dir.file("set"), "--force"}).status, 1);
  fs::remove(dir.file("set/sub"));
  // A link to a set is not followed, with or without a trailing separator.
  fs::create_directory_symlink(dir.file("set"), dir.file("link"));
  EXPECT_EQ(runImport({dir.file("gm.sf2"), "-o", dir.file("link/"), "--force"}).status, 1);
  EXPECT_TRUE(fs::is_symlink(dir.file("link")));
  fs::copy_file(dir.file("gm.sf2"), dir.file("set/gm.sf2"));
  EXPECT_EQ(runImport({dir.file("set/gm.sf2"), "-o", dir.file("set"), "--force"}).status, 1);
  EXPECT_TRUE(fs::exists(dir.file("set/gm.sf2")));
  // Nothing is left beside the target.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    entries += e.path().filename().string()[0] == '.' ? 1 : 0;
  EXPECT_EQ(entries, 0);
}

TEST(ImportCommand, RefusesMalformedInputWithOneMessageAndWritesNothing) {
  TempDir dir;
  std::vector<std::uint8_t> bytes = buildSoundFont(gmLike());
  bytes.resize(bytes.size() - 30);  // the sample headers cut short
  writeBytes(dir.file("cut.sf2"), bytes);
  const CommandResult r = runImport({dir.file("cut.sf2"), "-o", dir.file("set")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(dir.file("cut.sf2") + ": byte "), std::string::npos) << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(runImport({dir.file("missing.sf2"), "-o", dir.file("set")}).status, 1);
  EXPECT_EQ(runImport({dir.file("cut.txt"), "-o", dir.file("set")}).status, 1);
}

// A memory limit that leaves room for one wave at a time makes the writing threads take turns;
// the set is the same to the byte.
TEST(ImportCommand, ATightMemoryLimitGivesTheSameSet) {
  TempDir dir;
  writeBytes(dir.file("gm.sf2"), buildSoundFont(gmLike()));
  ASSERT_EQ(runImport({dir.file("gm.sf2"), "-o", dir.file("roomy"), "-q"}).status, 0);
  const CommandResult r =
      runImport({dir.file("gm.sf2"), "-o", dir.file("tight"), "-q", "--max-memory", "5M"});
  ASSERT_EQ(r.status, 0) << r.output;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir.file("roomy"))) {
    const std::string name = entry.path().filename().string();
    std::ifstream a(entry.path(), std::ios::binary), b(dir.file("tight/" + name), std::ios::binary);
    const std::string left((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string right((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    EXPECT_EQ(left, right) << name;
    ++files;
  }
  EXPECT_GT(files, 4);
  // A limit that leaves no wave room is said.
  const CommandResult none =
      runImport({dir.file("gm.sf2"), "-o", dir.file("none"), "-q", "--max-memory", "1M"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.output.find("more than the 1 MB of memory the import may use (--max-memory)"),
            std::string::npos)
      << none.output;
  EXPECT_FALSE(fs::exists(dir.file("none")));
}

// Latin-1 names, as many SoundFonts hold them, and one with a byte that is no text in it.
TEST(ImportCommand, NamesAreUtf8InTheSetAndItsJsonReport) {
  TempDir dir;
  SoundFontContents contents = gmLike();
  contents.samples[0].name = "Caf\xe9";
  contents.presets[0].name = "Gr\xfc\xdf \"Gott\" \x81";
  writeBytes(dir.file("latin.sf2"), buildSoundFont(contents));
  const CommandResult r = runImport({dir.file("latin.sf2"), "-o", dir.file("set"), "--json"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(tools::isValidUtf8(r.output));
  EXPECT_NE(r.output.find("\"source\": \"Gr\xc3\xbc\xc3\x9f \\\"Gott\\\" \xef\xbf\xbd\""),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("1 names hold bytes that are neither UTF-8 nor Latin-1 text"),
            std::string::npos);
  for (const char* file : {"samples.txt", "programs.txt"}) {
    std::ifstream in(dir.file("set/") + file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(tools::isValidUtf8(text)) << file;
  }
  EXPECT_EQ(programNames(dir.file("set"))[0], "Gr\xc3\xbc\xc3\x9f \"Gott\" \xef\xbf\xbd");
  EXPECT_EQ(runCommand(QUINTARELLO_DOCTOR_PATH, {dir.file("set")}).status, 0);
}

// 130 presets of 12 zones, each its own sample: more than the player's 1088 samples.
TEST(ImportCommand, MeetsTheSampleLimitAndTheSizeBoundAndSaysHow) {
  TempDir dir;
  SoundFontContents contents;
  for (int p = 0; p < 100; ++p) {
    SoundFontInstrument inst{"I" + std::to_string(p), {}};
    for (int z = 0; z < 12; ++z) {
      const int index = static_cast<int>(contents.samples.size());
      contents.samples.push_back(shortSine("S" + std::to_string(index)));
      inst.zones.push_back(
          {{rangeGenerator(kGenKeyRange, z * 10, z * 10 + 9), generator(kGenSampleId, index)}});
    }
    contents.instruments.push_back(inst);
    contents.presets.push_back({"P" + std::to_string(p), p, 0, {{{generator(kGenInstrument, p)}}}});
  }
  writeBytes(dir.file("big.sf2"), buildSoundFont(contents));
  CommandResult r = runImport({dir.file("big.sf2"), "-o", dir.file("set")});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(sampleCount(dir.file("set")), 1088);
  EXPECT_NE(r.output.find("zones were merged down to 1088"), std::string::npos) << r.output;
  // The summary follows the whole report, though the two streams share one pipe.
  ASSERT_GT(r.output.size(), 8192u);
  const std::size_t last = r.output.rfind('\n', r.output.size() - 2);
  EXPECT_EQ(r.output.compare(last + 1, dir.file("set").size() + 2, dir.file("set") + ": "), 0)
      << r.output.substr(last + 1);
  EXPECT_EQ(r.output.find(dir.file("set") + ": "), last + 1);
  EXPECT_EQ(runCommand(QUINTARELLO_DOCTOR_PATH, {dir.file("set")}).status, 0);

  // A size bound the whole set exceeds: programs are left out from the top, and said so.
  r = runImport({dir.file("big.sf2"), "-o", dir.file("small"), "--max-size", "300K", "--json"});
  ASSERT_EQ(r.status, 0) << r.output;
  std::uint64_t bytes = 0;
  for (const auto& e : fs::directory_iterator(dir.file("small"))) bytes += fs::file_size(e.path());
  EXPECT_LE(bytes, 300000u);
  EXPECT_NE(r.output.find("left out to fit the size bound"), std::string::npos);
  EXPECT_NE(r.output.find("\"programs\": ["), std::string::npos);
}

}  // namespace
}  // namespace quintarello::test
