// quintarello-render with many songs in one process: every song's file is the one its render
// alone gives, to the bit, however many render side by side, and one song's failure leaves
// the others written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render_test_support.h"
#include "support/midi_fixture.h"
#include "support/temp_dir.h"

namespace quintarello::render::test {
namespace {

using quintarello::test::Bytes;
using quintarello::test::join;
using quintarello::test::writeFile;

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

#ifdef QUINTARELLO_MODULE

// 96 ticks a quarter at 120 bpm: 192 ticks a second.
Bytes songOf(const std::vector<PhraseEvent>& events) {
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

// Leaves behind all the instrument keeps: a note never released, the pitch bent, channel
// volume and expression changed, and half of a registered parameter selection (held once for
// all instances of the module), which a later data entry would complete.
std::vector<PhraseEvent> untidyEvents(std::uint64_t from = 0) {
  return {{from, {0x90, 60, 100}},     {from, {0x91, 36, 90}},      {from + 48, {0xE0, 0x00, 0x70}},
          {from + 60, {0xB0, 7, 40}},  {from + 70, {0xB0, 11, 30}}, {from + 80, {0xB0, 101, 0}},
          {from + 80, {0xB0, 100, 0}}, {from + 96, {0x81, 36, 0}}};
}

// Plays on the same channels, with a data entry that completes a bend range change only if the
// selection above were still there, then bends under a note.
std::vector<PhraseEvent> tidyEvents(std::uint64_t from = 0) {
  return {{from, {0x90, 64, 100}},    {from + 10, {0x91, 40, 80}},     {from + 20, {0xB0, 6, 12}},
          {from + 20, {0xB0, 38, 0}}, {from + 40, {0xE0, 0x7F, 0x7F}}, {from + 96, {0x80, 64, 0}},
          {from + 96, {0x81, 40, 0}}};
}

class BatchRender : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir().file("untidy.mid"), songOf(untidyEvents()));
    writeFile(dir().file("tidy.mid"), songOf(tidyEvents()));
    std::filesystem::create_directory(dir().file("again"));
    writeFile(dir().file("again/tidy2.mid"), songOf(tidyEvents()));
  }
  const quintarello::test::TempDir& dir() const { return module_.directory(); }
  void render(std::vector<std::string> arguments) {
    for (const char* word : {"--plugin", "", "--per-channel", "--tail", "0.5", "--format", "float",
                             "--block-size", "100"}) {
      arguments.push_back(*word == '\0' ? module_.modulePath() : std::string(word));
    }
    last_ = runRenderTool(arguments, dir());
  }
  std::vector<float> alone(const std::string& song) {
    render({song, "-o", "alone.wav", "-q"});
    EXPECT_EQ(last_.exitCode, 0) << last_.err;
    return readAudio(dir().file("alone.wav")).samples;
  }
  std::vector<float> audio(const std::string& file) { return readAudio(dir().file(file)).samples; }

  ModuleWithDemoSamples module_;
  ToolRun last_;
};

TEST_F(BatchRender, EverySongIsItsRenderAloneToTheBitWhateverTheJobs) {
  const std::vector<float> untidy = alone("untidy.mid");
  const std::vector<float> tidy = alone("tidy.mid");
  // The fixture shows what a reused instance would carry over: the tidy song played after the
  // untidy one on the same instances sounds otherwise.
  std::vector<PhraseEvent> both = untidyEvents();
  for (const PhraseEvent& event : tidyEvents(384)) both.push_back(event);
  writeFile(dir().file("both.mid"), songOf(both));
  const std::vector<float> carried = alone("both.mid");
  const std::size_t at = 2 * 44100 * 2;  // two seconds in: where the tidy part starts
  ASSERT_GT(carried.size(), at + tidy.size() / 2);
  ASSERT_FALSE(std::equal(tidy.begin(), tidy.begin() + static_cast<std::ptrdiff_t>(tidy.size() / 2),
                          carried.begin() + static_cast<std::ptrdiff_t>(at)))
      << "the untidy song leaves nothing that shows";

  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    std::filesystem::remove_all(dir().file("out"));
    render({"untidy.mid", "tidy.mid", "again/tidy2.mid", "--jobs", jobs, "-o", "out"});
    ASSERT_EQ(last_.exitCode, 0) << last_.err;
    EXPECT_TRUE(audio("out/untidy.wav") == untidy);
    EXPECT_TRUE(audio("out/tidy.wav") == tidy);
    EXPECT_TRUE(audio("out/tidy2.wav") == tidy);
    EXPECT_NE(last_.out.find("3 songs: 3 written"), std::string::npos) << last_.out;
  }
}

TEST_F(BatchRender, AFailingSongIsReportedAndTheOthersAreWritten) {
  writeFile(dir().file("broken.mid"), join({quintarello::test::smfHeader(2, 1, 96)}));
  render({"tidy.mid", "broken.mid", "missing.mid", "untidy.mid", "-o", "out", "-q"});
  EXPECT_EQ(last_.exitCode, 1);
  EXPECT_NE(last_.err.find("broken.mid: byte"), std::string::npos) << last_.err;
  EXPECT_NE(last_.err.find("missing.mid: no such file"), std::string::npos) << last_.err;
  EXPECT_NE(last_.err.find("4 songs: 2 written (0 silent), 2 failed"), std::string::npos)
      << last_.err;
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(dir().file("out"))) {
    written.push_back(entry.path().filename().string());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"tidy.wav", "untidy.wav"}));
}

// The files every song reads are looked at once for the batch, and still no song writes one of
// them, named or through a link: that song fails, the others are written.
TEST_F(BatchRender, NoSongWritesTheFilesTheBatchReads) {
  std::filesystem::create_symlink(module_.modulePath(), dir().file("to the module.wav"));
  std::string samples;
  for (const auto& entry : std::filesystem::directory_iterator(dir().file("SampleData"))) {
    if (entry.path().extension() == ".wav") samples = entry.path().string();
  }
  ASSERT_FALSE(samples.empty());
  const auto before = std::filesystem::file_size(samples);
  std::filesystem::create_directory(dir().file("out"));
  writeText(dir().file("list.txt"), "tidy.mid\t" + samples + "\n" +
                                        "untidy.mid\tout/untidy.wav\n"
                                        "again/tidy2.mid\tto the module.wav\n");
  render({"--manifest", "list.txt", "-q", "--stems", "stems"});
  EXPECT_EQ(last_.exitCode, 1);
  EXPECT_NE(last_.err.find("cannot write " + samples + ": it is the input " + samples),
            std::string::npos)
      << last_.err;
  EXPECT_NE(
      last_.err.find("cannot write to the module.wav: it is the input " + module_.modulePath()),
      std::string::npos)
      << last_.err;
  EXPECT_NE(last_.err.find("3 songs: 1 written"), std::string::npos) << last_.err;
  EXPECT_TRUE(std::filesystem::exists(dir().file("out/untidy.wav")));
  EXPECT_EQ(std::filesystem::file_size(samples), before);

  // A stem that would be one of them fails its song alike.
  std::filesystem::create_directory(dir().file("stems"));
  std::filesystem::create_symlink(samples, dir().file("stems/tidy.ch01.wav"));
  writeText(dir().file("list.txt"), "tidy.mid\tout/tidy.wav\nuntidy.mid\tout/untidy.wav\n");
  render({"--manifest", "list.txt", "-q", "--stems", "stems"});
  EXPECT_EQ(last_.exitCode, 1);
  EXPECT_NE(last_.err.find("cannot write stems/tidy.ch01.wav: it is the input " + samples),
            std::string::npos)
      << last_.err;
  EXPECT_NE(last_.err.find("2 songs: 1 written"), std::string::npos) << last_.err;
  EXPECT_EQ(std::filesystem::file_size(samples), before);
}

TEST_F(BatchRender, AManifestNamesSongsAndTheirOutputs) {
  const std::vector<float> tidy = alone("tidy.mid");
  const std::vector<float> untidy = alone("untidy.mid");
  writeText(dir().file("list.txt"),
            "# a shard of a collection\n"
            "tidy.mid\tnamed by the list.wav\r\n"
            "\n"
            "untidy.mid\n");
  render({"--manifest", "list.txt", "-o", "out", "-q"});
  ASSERT_EQ(last_.exitCode, 0) << last_.err;
  EXPECT_TRUE(audio("named by the list.wav") == tidy);
  EXPECT_TRUE(audio("out/untidy.wav") == untidy);

  struct Case {
    const char* name;
    std::string manifest;
    std::vector<std::string> more;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"two tabs", "tidy.mid\ta.wav\tb.wav\n", {}, "list.txt: line 1: more than one tab"},
      {"no output after the tab",
       "# one\ntidy.mid\t\n",
       {},
       "list.txt: line 2: a tab but no output"},
      {"two songs into one file",
       "tidy.mid\tx.wav\nuntidy.mid\tx.wav\n",
       {},
       "'tidy.mid' and 'untidy.mid' would both be written to x.wav"},
      {"two songs' stems under one name",
       "tidy.mid\tx.wav\nagain/tidy.mid\ty.wav\n",
       {"--stems", "stems"},
       "'tidy.mid' and 'again/tidy.mid' would both write their stems"},
  };
  writeFile(dir().file("again/tidy.mid"), songOf(tidyEvents()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(dir().file("list.txt"), c.manifest);
    std::vector<std::string> arguments = {"--manifest", "list.txt", "-q"};
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    render(arguments);
    EXPECT_EQ(last_.exitCode, 1);
    EXPECT_NE(last_.err.find(c.message), std::string::npos) << last_.err;
    EXPECT_FALSE(std::filesystem::exists(dir().file("x.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir().file("stems")));
  }
}

#endif

}  // namespace
}  // namespace quintarello::render::test
