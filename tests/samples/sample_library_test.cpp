/*
 * Loads text lists of WAV files into the slots of a SampleLibrary and checks what each slot holds,
 * then looks slots up by file name, both through findSample and through a SampleNameIndex built
 * from the library. The fixture writes WAV files of a single value, so the first frame of a slot
 * tells which file was loaded into it. A list has to be loaded before an index is built from it.
 * Messages sent during a load are captured, so the tests can also tell a silent outcome from a
 * reported one.
 */
#include "samples/sample_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "samples/sample_name_index.h"
#include "support/fixture_writer.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

// Equal temperament with key 69 at 440 Hz: key 60 is 440 * 2^(-9/12) and key 0 is 440 *
// 2^(-69/12).
constexpr double kC4 = 261.6255653005986;
constexpr double kKey0 = 8.175798915643707;

// A SampleData directory with a few tiny WAV files whose first value names them.
class SampleListTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, so dir must stay declared above
  // dataDir, whose path is made from it.
  SampleListTest() : dataDir(dir.file("SampleData")) {
    std::filesystem::create_directories(dataDir);
    addWave("piano.wav", 1000);
    addWave("bass.wav", 2000);
  }

  void addWave(const std::string& relative, std::int16_t value) {
    test::writeFile(dataDir + "/" + relative, test::pcm16Wave({value}));
  }

  // Overwrites samples.txt and loads it into the library the fixture holds at that moment. Neither
  // the library nor the captured messages are reset here; a test that loads several lists must do
  // that itself.
  SampleLibrary& load(const std::string& listText) {
    test::writeText(dataDir + "/samples.txt", listText);
    library->loadSampleList(dataDir + "/samples.txt", dataDir);
    return *library;
  }

  test::TempDir dir;
  std::string dataDir;
  test::MessageCapture capture;
  // 1088 slots are too large for the stack of every test runner.
  std::unique_ptr<SampleLibrary> library = std::make_unique<SampleLibrary>();
};

// What one slot should hold after the list is read.
struct Entry {
  std::string fileName;
  std::string name;
  double rootFrequency;
  std::int16_t firstValue;  // 0 when the file did not load
};

// One list text, the slots it should fill in order, and how many messages its loading should send.
// In these cases that is one for each entry whose WAV file is missing.
struct ListCase {
  const char* name;
  std::string list;
  std::vector<Entry> entries;
  int messages;
};

std::vector<ListCase> listCases() {
  // Each prefix is 19 characters long, so this piece is 254 characters and the next 46, together
  // one line of 300. The cut after 254 falls exactly before "bass.wav", which therefore starts an
  // entry of its own; the x and y filling lands in the ignored fourth field.
  const std::string longFirst = "piano.wav,First,60," + std::string(254 - 19, 'x');
  const std::string longRest = "bass.wav,Second,72," + std::string(46 - 19, 'y');
  // Empty fields are skipped and do not count towards the three an entry needs. The key is read as
  // a leading integer: "-3x" gives -3, so 440 * 2^(-72/12) = 6.875, while "key" and "60" after a
  // space give 0 and 60.
  return {
      {"empty list", "", {}, 0},
      {"blank lines only", "\n\r\n\n", {}, 0},
      {"heading line is an entry",
       "file,name,key\npiano.wav,Piano,60\n",
       {{"file", "name", kKey0, 0}, {"piano.wav", "Piano", kC4, 1000}},
       1},
      {"line of two fields skipped",
       "bass.wav,Bass\npiano.wav,Piano,60\n",
       {{"piano.wav", "Piano", kC4, 1000}},
       0},
      {"leading and doubled commas",
       ",piano.wav,,Piano,,60\n",
       {{"piano.wav", "Piano", kC4, 1000}},
       0},
      {"spaces after commas are kept",
       "piano.wav, Piano, 60\r\n",
       {{"piano.wav", " Piano", kC4, 1000}},
       0},
      {"fourth field ignored",
       "piano.wav,Piano,69,extra,more\n",
       {{"piano.wav", "Piano", 440.0, 1000}},
       0},
      {"root keys",
       "piano.wav,a,81\npiano.wav,b,57\npiano.wav,c,0\npiano.wav,d,-3x\npiano.wav,e,key\n",
       {{"piano.wav", "a", 880.0, 1000},
        {"piano.wav", "b", 220.0, 1000},
        {"piano.wav", "c", kKey0, 1000},
        {"piano.wav", "d", 6.875, 1000},
        {"piano.wav", "e", kKey0, 1000}},
       0},
      {"last line without a line end",
       "bass.wav,Bass,40\npiano.wav,Piano,60",
       {{"bass.wav", "Bass", 82.4068892282175, 2000}, {"piano.wav", "Piano", kC4, 1000}},
       0},
      {"300-character line read as two pieces",
       longFirst + longRest + "\n",
       {{"piano.wav", "First", kC4, 1000}, {"bass.wav", "Second", 523.2511306011972, 2000}},
       0},
      {"missing WAV file keeps its slot",
       "gone.wav,Gone,60\npiano.wav,Piano,60\n",
       {{"gone.wav", "Gone", kC4, 0}, {"piano.wav", "Piano", kC4, 1000}},
       1},
      {"same file twice in any case",
       "piano.wav,Low,60\nPIANO.WAV,High,72\n",
       {{"piano.wav", "Low", kC4, 1000}, {"PIANO.WAV", "High", 523.2511306011972, 1000}},
       0},
  };
}

TEST_F(SampleListTest, EachEntryFillsTheNextSlot) {
  for (const ListCase& c : listCases()) {
    SCOPED_TRACE(c.name);
    capture.messages.clear();
    // A new library for each case, since the check of the slot after the last entry would
    // otherwise meet names left by a longer list before it.
    library = std::make_unique<SampleLibrary>();
    const SampleLibrary& lib = load(c.list);
    ASSERT_EQ(lib.sampleCount, static_cast<std::int32_t>(c.entries.size()));
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      SCOPED_TRACE(i);
      const Sample& sample = lib.samples[i];
      EXPECT_EQ(sample.fileName, c.entries[i].fileName);
      EXPECT_EQ(sample.name, c.entries[i].name);
      EXPECT_DOUBLE_EQ(sample.rootFrequency, c.entries[i].rootFrequency);
      // A slot whose file did not load answers 0 here, which is why the WAV files hold values
      // other than 0.
      EXPECT_EQ(sample.getFrame(0, 0), c.entries[i].firstValue);
    }
    // The slots after the last entry keep their empty Samples.
    const Sample& next = lib.samples[c.entries.size()];
    EXPECT_TRUE(next.fileName.empty());
    EXPECT_EQ(next.rootFrequency, 440.0);
    EXPECT_EQ(static_cast<int>(capture.messages.size()), c.messages);
  }
}

TEST_F(SampleListTest, AMissingListLeavesEverySlotEmptyAndSaysNothing) {
  // A count left from before must not survive: the load sets it to 0 even though there is no list
  // to read.
  library->sampleCount = 5;
  library->loadSampleList(dataDir + "/absent.txt", dataDir);
  EXPECT_EQ(library->sampleCount, 0);
  EXPECT_EQ(library->findSample("piano.wav"), -1);
  EXPECT_TRUE(library->samples[0].fileName.empty());
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(SampleListTest, FindSampleIgnoresTheCaseOfAToZOnly) {
  load(
      "piano.wav,Piano,60\nbass.wav,Bass,40\nPiano.WAV,Again,60\n\xC3\xA9t\xC3\xA9.wav,Summer,"
      "60\n");
  // Slots 0 and 2 both match when case is ignored; the lowest slot wins.
  EXPECT_EQ(library->findSample("piano.wav"), 0);
  EXPECT_EQ(library->findSample("PIANO.WAV"), 0);
  EXPECT_EQ(library->findSample("BASS.wav"), 1);
  EXPECT_EQ(library->findSample("piano"), -1);
  EXPECT_EQ(library->findSample("piano.wav "), -1);
  EXPECT_EQ(library->findSample(""), -1);
  // Bytes outside A to Z match only themselves: é (C3 A9) is not É (C3 89).
  EXPECT_EQ(library->findSample("\xC3\xA9T\xC3\xA9.WAV"), 3);
  EXPECT_EQ(library->findSample("\xC3\x89t\xC3\x89.wav"), -1);
  // Only the filled slots are searched.
  library->samples[10].fileName = "ghost.wav";
  // Slot 10 lies beyond the sampleCount of 4, so its name is not seen.
  EXPECT_EQ(library->findSample("ghost.wav"), -1);
}

// The program file reader looks names up through the index: it must answer as findSample
// does, for names in any case, repeated names, bytes outside A to Z and unfilled slots.
TEST_F(SampleListTest, TheNameIndexAnswersAsFindSample) {
  load(
      "piano.wav,Piano,60\nbass.wav,Bass,40\nPiano.WAV,Again,60\n\xC3\xA9t\xC3\xA9.wav,Summer,"
      "60\nsub\\Deep.wav,Deep,30\nBASS.WAV,Loud,40\n");
  library->samples[10].fileName = "ghost.wav";
  const SampleNameIndex index(*library);
  for (const char* name : {"piano.wav", "PIANO.WAV", "Piano.wav", "bass.wav", "Bass.Wav", "piano",
                           "piano.wav ", "", "\xC3\xA9T\xC3\xA9.WAV", "\xC3\x89t\xC3\x89.wav",
                           "SUB\\deep.WAV", "sub/deep.wav", "ghost.wav", "absent.wav"}) {
    SCOPED_TRACE(name);
    // findSample supplies the expected answer, so this alone would pass if both were wrong in the
    // same way. The fixed slot numbers below guard against that.
    EXPECT_EQ(index.find(name), library->findSample(name));
  }
  EXPECT_EQ(index.find("PIANO.WAV"), 0);
  EXPECT_EQ(index.find("bass.WAV"), 1);
  EXPECT_EQ(index.find("sub\\DEEP.wav"), 4);
  EXPECT_EQ(index.find(nullptr), -1);

  // Slot 0 still bears the name piano.wav; the count alone decides which slots enter the index.
  library->sampleCount = 0;
  EXPECT_EQ(SampleNameIndex(*library).find("piano.wav"), -1);
}

TEST_F(SampleListTest, TheListStopsFillingAtTheLastSlot) {
  std::string list;
  // 1100 entries for 1088 slots: n0 to n1087 are kept, and the last 12 are dropped without a
  // message. The remainder keeps the keys within 0 to 127.
  for (int i = 0; i < 1100; ++i)
    list += "piano.wav,n" + std::to_string(i) + "," + std::to_string(i % 128) + "\n";
  load(list);
  EXPECT_EQ(library->sampleCount, kSampleSlots);
  const Sample& last = library->samples[kSampleSlots - 1];
  EXPECT_EQ(last.name, "n1087");
  EXPECT_EQ(last.getFrame(0, 0), 1000);
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(SampleListTest, WindowsNamesFindTheirFilesOnOtherSystems) {
  addWave("Drums/Kick.wav", 3000);
  addWave("Strings/Violin A4.wav", 5000);
  // The list differs from the files on disk both in its backslashes and in the case of directory
  // and file names, and both files must still load.
  load("drums\\KICK.wav,Kick,36\nstrings\\VIOLIN a4.WAV,Violin,69\n");
  ASSERT_EQ(library->sampleCount, 2);
  EXPECT_EQ(library->samples[0].getFrame(0, 0), 3000);
  EXPECT_EQ(library->samples[1].getFrame(0, 0), 5000);
  // The name stays as the list wrote it, so the program file finds it by that name.
  EXPECT_EQ(library->samples[1].fileName, "strings\\VIOLIN a4.WAV");
  EXPECT_EQ(library->findSample("Strings\\Violin A4.wav"), 1);
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(SampleListTest, WaveFilesAreFoundBelowTheDataDirectoryWhereverTheListIs) {
  // A directory path of more than 400 characters holds both the data and the list.
  std::filesystem::path deep = dir.path();
  while (deep.string().size() < 420) deep /= std::string(50, 'p');
  const std::string deepData = (deep / "SampleData").string();
  // The value differs from the 1000 in the fixture's own piano.wav, so reading 1234 proves that
  // the file came from the directory passed to the load, not from the usual one or from beside the
  // list.
  test::writeFile(deepData + "/piano.wav", test::pcm16Wave({1234}));
  const std::string listPath = dir.file("elsewhere/list.txt");
  test::writeText(listPath, "piano.wav,Piano,60\n");
  library->loadSampleList(listPath, deepData);
  ASSERT_EQ(library->sampleCount, 1);
  EXPECT_EQ(library->samples[0].getFrame(0, 0), 1234);
  EXPECT_TRUE(capture.messages.empty());
}

}  // namespace
}  // namespace quintarello
