// Instruments of one loaded module that read the same files hold one copy of their data; a
// file changed between two creations is read anew, and what an instrument plays never changes
// under it. Seen from outside, as a host sees it: through the entry point, the sound and the
// process's resident memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/constants.h"
#include "plugin/module_host.h"
#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

using namespace vst;

constexpr int kFrames = 8 << 20;  // 16 MiB of 16-bit mono data per file
constexpr int kFiles = 3;

// Frame i of file `f` holds (i * step + f) as 16 bits: each file, and each version of one,
// plays its own values.
void writeWave(const std::filesystem::path& path, int file, int step) {
  std::vector<std::int16_t> values(kFrames);
  for (int i = 0; i < kFrames; ++i)
    values[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * step + file);
  writeFile(path.string(), pcm16Wave(values));
}

// Resident memory of this process in bytes.
long residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// What note 69 (the samples' root) plays over its first frames, program `program`.
std::vector<float> playNote(AEffect* effect, int program) {
  dispatch(effect, effSetProgram, 0, program);
  Block block = renderBlock(effect, {midiEvent(0, 0x90, 69, 127)}, 32);
  renderBlock(effect, {midiEvent(0, 0xB0, 120, 0)}, 1);  // all sound off
  return block.left;
}

// kFiles samples, s0.wav .. , each the one zone of a program of its own.
void writeFileSet(const std::filesystem::path& data) {
  std::string list;
  std::string programs;
  for (int f = 0; f < kFiles; ++f) {
    const std::string name = "s" + std::to_string(f) + ".wav";
    writeWave(data / name, f, 3);
    list += name + ",S" + std::to_string(f) + ",69\n";
    programs += "Program\nP,1.0,2,P" + std::to_string(f) + "\nS,0,127," + name + "\nEnd\n";
  }
  writeText((data / "samples.txt").string(), list);
  writeText((data / "programs.txt").string(), programs);
}

TEST(SharedSampleData, InstrumentsReadingTheSameFilesHoldOneCopyAndAChangedFileIsReadAnew) {
  TempDir temp;
  const std::filesystem::path data = temp.path() / "SampleData";
  writeFileSet(data);
  LoadedModule module(temp.path());

  const long start = residentBytes();
  AEffect* first = module.create();
  ASSERT_NE(first, nullptr);
  const long afterFirst = residentBytes();
  AEffect* second = module.create();
  ASSERT_NE(second, nullptr);
  const long afterSecond = residentBytes();
  const long dataBytes = 2L * kFrames * kFiles;
  EXPECT_GT(afterFirst - start, dataBytes / 2) << "the first instrument reads its data";
  EXPECT_LT(afterSecond - afterFirst, dataBytes / 8) << "the second shares it";
  for (int f = 0; f < kFiles; ++f) EXPECT_EQ(playNote(first, f), playNote(second, f)) << f;

  // File 1 gets other data of the same size: an instrument made now reads it, the two made
  // before play on what they read.
  const std::vector<float> before = playNote(first, 1);
  writeWave(data / "s1.wav", 1, 5);
  AEffect* third = module.create();
  ASSERT_NE(third, nullptr);
  const std::vector<float> changed = playNote(third, 1);
  EXPECT_NE(changed, before);
  EXPECT_EQ(playNote(first, 1), before);
  EXPECT_EQ(playNote(second, 1), before);
  EXPECT_EQ(playNote(third, 0), playNote(first, 0));

  // The data lives as long as the last instrument that plays it (AddressSanitizer sees any
  // read of freed data).
  const std::vector<float> third0 = playNote(third, 0);
  dispatch(first, effClose);
  dispatch(second, effClose);
  EXPECT_EQ(playNote(third, 0), third0);
  dispatch(third, effClose);
}

// What an instrument read stays as read: its files cut short to nothing, or one replaced by
// another of a new format, change nothing it plays (the data is held in memory, never mapped
// from the files); an instrument made afterwards reads them as they are now, and shares only
// the file that did not change.
TEST(SharedSampleData, FilesCutShortOrReplacedAfterCreationChangeNothingAnInstrumentPlays) {
  TempDir temp;
  const std::filesystem::path data = temp.path() / "SampleData";
  writeFileSet(data);
  LoadedModule module(temp.path());

  AEffect* first = module.create();
  ASSERT_NE(first, nullptr);
  std::vector<std::vector<float>> played;
  for (int f = 0; f < kFiles; ++f) played.push_back(playNote(first, f));
  for (int f = 0; f < kFiles; ++f)
    EXPECT_NE(played[static_cast<std::size_t>(f)], std::vector<float>(32, 0.0f)) << f;

  // s0 cut to nothing in place; s1 replaced through a rename by a stereo file of other values.
  std::filesystem::resize_file(data / "s0.wav", 0);
  std::vector<std::int16_t> stereo(2 * 1000);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<std::int16_t>(7000 - i);
  writeFile((data / "s1.new").string(), pcm16Wave(stereo, 2, 44100));
  std::filesystem::rename(data / "s1.new", data / "s1.wav");
  for (int f = 0; f < kFiles; ++f)
    EXPECT_EQ(playNote(first, f), played[static_cast<std::size_t>(f)]) << f;

  AEffect* second = module.create();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(playNote(second, 0), std::vector<float>(32, 0.0f)) << "no WAV file any more: silence";
  const std::vector<float> replaced = playNote(second, 1);
  EXPECT_NE(replaced, played[1]);
  EXPECT_NE(replaced, std::vector<float>(32, 0.0f)) << "the new file, read as stereo";
  EXPECT_EQ(playNote(second, 2), played[2]);
  for (int f = 0; f < kFiles; ++f)
    EXPECT_EQ(playNote(first, f), played[static_cast<std::size_t>(f)]) << f;

  // A third made now shares the second's reading of the replaced file.
  AEffect* third = module.create();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(playNote(third, 1), replaced);
  dispatch(first, effClose);
  dispatch(second, effClose);
  EXPECT_EQ(playNote(third, 1), replaced);
  dispatch(third, effClose);
}

// Every program's note 69 in an instrument.
std::vector<std::vector<float>> playAll(AEffect* effect) {
  std::vector<std::vector<float>> played;
  for (int f = 0; f < kFiles; ++f) played.push_back(playNote(effect, f));
  return played;
}

// A later instrument takes the sample list and the programs earlier ones read only while
// nothing they come from has changed: after each change below it plays what a first load, in
// a second copy of the module (tables of its own), plays. Three are made before the change:
// the programs are kept from the second reading on.
TEST(SharedSampleData, ALaterInstrumentPlaysWhatAFirstLoadPlaysAfterTheListOrAFileChanged) {
  struct Case {
    const char* what;
    const char* list;  ///< the list as the first instruments read it
    void (*prepare)(const std::filesystem::path& data);
    void (*change)(const std::filesystem::path& data);
    bool heard = true;  ///< whether the change changes what the programs play
  };
  const auto nothing = [](const std::filesystem::path&) {};
  const Case cases[] = {
      {"a root key rewritten, the list's size the same",
       "s0.wav,S0,69\ns1.wav,S1,69\ns2.wav,S2,69\n", nothing,
       [](const std::filesystem::path& data) {
         writeText((data / "samples.txt").string(), "s0.wav,S0,69\ns1.wav,S1,57\ns2.wav,S2,69\n");
       }},
      {"a file missing at first, then written", "s0.wav,S0,69\ns1.wav,S1,69\ns2.wav,S2,69\n",
       [](const std::filesystem::path& data) { std::filesystem::remove(data / "s2.wav"); },
       [](const std::filesystem::path& data) { writeWave(data / "s2.wav", 2, 7); }},
      {"a name matched ignoring case, then a file of that very name",
       "s0.wav,S0,69\ns1.wav,S1,69\nS2.WAV,S2,69\n", nothing,
       [](const std::filesystem::path& data) { writeWave(data / "S2.WAV", 2, 9); }},
      {"a program's volume rewritten, the file's size the same",
       "s0.wav,S0,69\ns1.wav,S1,69\ns2.wav,S2,69\n", nothing,
       [](const std::filesystem::path& data) {
         std::string programs;
         for (int f = 0; f < kFiles; ++f) {
           const std::string name = "s" + std::to_string(f) + ".wav";
           programs += "Program\nP," + std::string(f == 1 ? "0.5" : "1.0") + ",2,P" +
                       std::to_string(f) + "\nS,0,127," + name + "\nEnd\n";
         }
         writeText((data / "programs.txt").string(), programs);
       }},
      // The zones name their samples by file: the slots move, the sound stays.
      {"two list lines swapped", "s0.wav,S0,69\ns1.wav,S1,69\ns2.wav,S2,69\n", nothing,
       [](const std::filesystem::path& data) {
         writeText((data / "samples.txt").string(), "s0.wav,S0,69\ns2.wav,S2,69\ns1.wav,S1,69\n");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    const std::filesystem::path data = temp.path() / "SampleData";
    writeFileSet(data);
    writeText((data / "samples.txt").string(), c.list);
    c.prepare(data);
    LoadedModule module(temp.path());
    std::vector<AEffect*> before;
    for (int i = 0; i < 3; ++i) {
      before.push_back(module.create());
      ASSERT_NE(before.back(), nullptr);
    }
    const std::vector<std::vector<float>> played = playAll(before[0]);
    for (AEffect* effect : before) EXPECT_EQ(playAll(effect), played);

    c.change(data);
    AEffect* later = module.create();
    ASSERT_NE(later, nullptr);
    LoadedModule fresh(temp.path(), "Fresh.so");
    AEffect* firstLoad = fresh.create();
    ASSERT_NE(firstLoad, nullptr);
    const std::vector<std::vector<float>> now = playAll(firstLoad);
    EXPECT_EQ(now != played, c.heard) << "whether the change is heard";
    EXPECT_EQ(playAll(later), now);
    // Made after the change too: from what the later one kept, if anything.
    AEffect* next = module.create();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(playAll(next), now);
    for (AEffect* effect : before) EXPECT_EQ(playAll(effect), played);
    before.insert(before.end(), {later, firstLoad, next});
    for (AEffect* effect : before) dispatch(effect, effClose);
  }
}

}  // namespace
}  // namespace quintarello::test
