/*
 * Runs program texts through the loader and compares the whole resulting bank with a short list of
 * expected programs. Tests name the programs that should differ from the defaults; expectBank
 * fills in the others and hands every program to expectProgram, so a line that lands in the wrong
 * program is caught too. Zones are compared by slot number, which ties the expected lists to the
 * order of names in testLibrary. Besides the table of line kinds, tests cover an absent file, the
 * limits on programs and pending zones, and the process locale.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bank_fixture.h"
#include "support/decimal_comma_locale.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

// Slot numbers of the test library; zone lists below name samples by these.
enum Slot { kZero, kStringsLo, kStringsHi, kPiano, kBass, kPad };

std::unique_ptr<SampleLibrary> testLibrary() {
  return test::libraryNaming(
      {"zero.wav", "strings_lo.wav", "strings_hi.wav", "piano.wav", "Bass.WAV", "pad.wav"});
}

struct Expected {
  int program;
  std::string name;
  float volume;
  std::int32_t bendRange;
  std::vector<KeyZone> zones;
};

void expectProgram(const Program& program, const Expected& expected, const std::string& title) {
  SCOPED_TRACE(title + ", program " + std::to_string(expected.program));
  char name[kProgramNameSize] = {};
  // The copy is unchecked, so an expected name must fit the buffer, with one place left for the
  // closing zero: 24 characters at most.
  std::memcpy(name, expected.name.data(), expected.name.size());
  EXPECT_EQ(std::string(program.name), expected.name);
  // The string comparison above stops at the first zero; this one goes on to the end of the array,
  // so leftover characters behind a short name fail.
  EXPECT_EQ(std::memcmp(program.name, name, sizeof name), 0) << "all 25 places defined";
  // Equality is exact on purpose: the number read from the text must be the same float the literal
  // in the case gives.
  EXPECT_EQ(program.volume, expected.volume);
  EXPECT_EQ(program.bendRange, expected.bendRange);
  EXPECT_EQ(program.zones, expected.zones);
  EXPECT_EQ(program.zoneCount(), static_cast<std::int32_t>(expected.zones.size()));
}

// Every program the case does not list must keep its initial values.
void expectBank(const ProgramBank& bank, const std::vector<Expected>& listed,
                const std::string& title) {
  for (int n = 0; n < kProgramCount; ++n) {
    // The defaults stand unless a listed entry carries this number. If a number were listed twice,
    // the later entry would count.
    Expected expected{n, "Default", 1.0f, 2, {}};
    for (const Expected& e : listed) {
      if (e.program == n) expected = e;
    }
    expectProgram(bank.programs[static_cast<std::size_t>(n)], expected, title);
  }
  // Loading fills programs but must not move the selection, however many end markers the text
  // holds.
  EXPECT_EQ(bank.curProgram, 0) << title;
}

const std::string kStringsBlock =
    "Program\n"
    "P,0.8,12,Strings\n"
    "S,0,59,strings_lo.wav\n"
    "S,60,127,strings_hi.wav\n"
    "End\n";
const std::vector<KeyZone> kStringsZones = {{0, 59, kStringsLo}, {60, 127, kStringsHi}};

struct Case {
  std::string title;
  std::string text;
  std::vector<Expected> programs;
};

// An end marker copies the pending zones into the target program and moves to the next one, but
// leaves the list as it is; a start marker empties it. So after kStringsBlock a block without a
// start marker begins with two zones and ends with three, and two end markers in a row give
// programs 0 and 1 the same zone. Program lines write straight to the target, which is why an
// unclosed block keeps its name but has no zones.
TEST(ProgramFile, FillsTheBankAsTheMarkersAndLineKindsSay) {
  // In the last case both long lines break after 254 characters. The # and 253 dashes form one
  // piece, so the End behind them is read as a line of its own and closes program 0. Then P,0.5,2,
  // (8 characters) and 246 letters form the next piece, and Tail is left as an unrecognised line.
  // A line of 253 characters still fits together with its line feed. In the number cases, abc
  // reads as 0, -3x as -3, and 99999999999 stops at the largest int.
  const Case cases[] = {
      {"empty file", "", {}},
      {"only unrecognised, blank and wrong-case lines",
       "\n\nprogram\nend\nEND\nPROGRAM\n# P,0.5,3,x\n p,0.5,3,x\np,0.5,3,x\ns,0,127,piano.wav\n"
       " S,0,127,piano.wav\nX,1,2,3\n,,,\n",
       {}},
      {"the typical block", kStringsBlock, {{0, "Strings", 0.8f, 12, kStringsZones}}},
      {"three blocks set programs 0 to 2",
       kStringsBlock + "Program\nP,0.5,2,Piano\nS,0,127,piano.wav\nEnd\n"
                       "Program\nP,1,7,Pad\nS,36,96,pad.wav\nEnd\n",
       {{0, "Strings", 0.8f, 12, kStringsZones},
        {1, "Piano", 0.5f, 2, {{0, 127, kPiano}}},
        {2, "Pad", 1.0f, 7, {{36, 96, kPad}}}}},
      {"a block without a start marker adds to the zones before it",
       kStringsBlock + "P,0.5,2,Layer\nS,60,72,piano.wav\nEnd\n",
       {{0, "Strings", 0.8f, 12, kStringsZones},
        {1, "Layer", 0.5f, 2, {{0, 59, kStringsLo}, {60, 127, kStringsHi}, {60, 72, kPiano}}}}},
      {"two end markers in a row copy the zones",
       "Program\nS,0,127,piano.wav\nEnd\nEnd\n",
       {{0, "Default", 1.0f, 2, {{0, 127, kPiano}}}, {1, "Default", 1.0f, 2, {{0, 127, kPiano}}}}},
      {"a start marker right before the end marker gives no zones",
       kStringsBlock + "Program\nEnd\n",
       {{0, "Strings", 0.8f, 12, kStringsZones}, {1, "Default", 1.0f, 2, {}}}},
      {"a program line between blocks sets the next program",
       kStringsBlock + "P,0.25,4,Between\nProgram\nS,0,127,pad.wav\nEnd\n",
       {{0, "Strings", 0.8f, 12, kStringsZones}, {1, "Between", 0.25f, 4, {{0, 127, kPad}}}}},
      {"a program line before the start marker, and a later one wins",
       "P,0.1,1,First\nProgram\nP,0.2,3,Second\nEnd\n",
       {{0, "Second", 0.2f, 3, {}}}},
      {"the target at the end of the file keeps its program line; pending zones are dropped",
       kStringsBlock + "Program\nP,0.3,5,Unclosed\nS,0,127,piano.wav\n",
       {{0, "Strings", 0.8f, 12, kStringsZones}, {1, "Unclosed", 0.3f, 5, {}}}},
      {"a 30-character name keeps its first 24",
       "P,1,2,ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\nEnd\n",
       {{0, "ABCDEFGHIJKLMNOPQRSTUVWX", 1.0f, 2, {}}}},
      {"blanks around a name stay; a comma ends it",
       "P,1,2,  Warm Pad ,extra\nEnd\n",
       {{0, "  Warm Pad ", 1.0f, 2, {}}}},
      {"runs of commas count as one", "P,,0.5,,7,,Soft Pad\nEnd\n", {{0, "Soft Pad", 0.5f, 7, {}}}},
      {"any word beginning with P or S; Program with fields is a program line",
       "Program,0.5,3,Named\nSample,10,20,pad.wav\nEnd\nPatch,0.7,9,Patched\nEnd\n",
       {{0, "Named", 0.5f, 3, {{10, 20, kPad}}}, {1, "Patched", 0.7f, 9, {{10, 20, kPad}}}}},
      {"file names: other letter case found, leading blank or unknown name gives slot 0",
       "Program\nS,0,10,PIANO.WAV\nS,11,20,bass.wav\nS,21,30, piano.wav\nS,31,40,missing.wav\n"
       "S,41,50,piano.wav \nEnd\n",
       {{0,
         "Default",
         1.0f,
         2,
         {{0, 10, kPiano}, {11, 20, kBass}, {21, 30, kZero}, {31, 40, kZero}, {41, 50, kZero}}}}},
      {"markers with blanks are not markers: 'Program ' is a program line of one field",
       "Program\nS,0,127,piano.wav\nEnd\nProgram \nEnd \n End\nS,1,2,pad.wav\nEnd\n",
       {{0, "Default", 1.0f, 2, {{0, 127, kPiano}}},
        {1, "Default", 1.0f, 2, {{0, 127, kPiano}, {1, 2, kPad}}}}},
      {"carriage returns before line feeds",
       "Program\r\nP,0.8,12,Strings\r\nS,0,59,strings_lo.wav\r\nS,60,127,strings_hi.wav\r\nEnd\r\n",
       {{0, "Strings", 0.8f, 12, kStringsZones}}},
      {"a last End without a line end closes its program",
       "P,0.5,3,Last\nEnd",
       {{0, "Last", 0.5f, 3, {}}}},
      {"numbers read as decimal prefixes",
       "P,1e-1,12.9,Numbers\nS,abc,-3x,piano.wav\nEnd\n",
       {{0, "Numbers", 0.1f, 12, {{0, -3, kPiano}}}}},
      {"keys outside 0 to 127 are stored as read",
       "S,-5,200,pad.wav\nS,2147483647,-2147483648,pad.wav\nS,99999999999,-99999999999,pad."
       "wav\nEnd\n",
       {{0,
         "Default",
         1.0f,
         2,
         {{-5, 200, kPad},
          {2147483647, -2147483647 - 1, kPad},
          {2147483647, -2147483647 - 1, kPad}}}}},
      {"a program line with too few fields sets only what it has",
       "P,0.5\nEnd\nP,0.25,9\nEnd\nP\nEnd\n",
       {{0, "Default", 0.5f, 2, {}}, {1, "Default", 0.25f, 9, {}}, {2, "Default", 1.0f, 2, {}}}},
      {"a zone line without both keys adds nothing; without a file name it plays slot 0",
       "S\nS,60\nS,60,72\nS,,,73,,80\nEnd\n",
       {{0, "Default", 1.0f, 2, {{60, 72, kZero}, {73, 80, kZero}}}}},
      {"a line longer than 253 characters is read in pieces",
       "#" + std::string(253, '-') + "End\n" + "P,0.5,2," + std::string(246, 'n') + "Tail\nEnd\n",
       {{0, "Default", 1.0f, 2, {}}, {1, "nnnnnnnnnnnnnnnnnnnnnnnn", 0.5f, 2, {}}}},
  };
  auto library = testLibrary();
  for (const Case& c : cases) {
    test::LoadedBank loaded = test::loadBank(c.text, *library);
    // Unknown sample names, malformed numbers and unclosed blocks are accepted silently, so no
    // case may produce a message.
    EXPECT_TRUE(loaded.messages.empty()) << c.title;
    expectBank(*loaded.bank, c.programs, c.title);
  }
}

TEST(ProgramFile, AMissingFileShowsOneMessageAndKeepsTheBank) {
  test::TempDir dir;
  const std::string path = dir.file("SampleData/programs.txt");
  auto library = testLibrary();
  ProgramBank bank;
  // The capture must be in place before the load, because the message is shown during that call.
  test::MessageCapture capture;
  bank.loadProgramFile(path.c_str(), *library);
  // Comparing the whole vector checks the count as well as the text, so a second message would
  // fail.
  EXPECT_EQ(capture.messages, std::vector<std::string>{path + " Program file load failed."});
  expectBank(bank, {}, "missing file");
}

TEST(ProgramFile, LinesBeyondTheLastProgramAreIgnored) {
  // 131 blocks: the 130th and 131st have no program to fill, and their program lines must not
  // overwrite program 128.
  std::string text;
  std::vector<Expected> expected;
  for (int n = 0; n < kProgramCount + 2; ++n) {
    const std::string name = "Prog " + std::to_string(n);
    // The block number goes into the name, the bend range and the low key, so a block stored one
    // program too far would show in all three. For n = 128 the low key lies above the high key
    // 127; the zone is still expected, because the loader stores keys as read.
    text += "Program\nP,0.5," + std::to_string(n) + "," + name + "\nS," + std::to_string(n) +
            ",127,pad.wav\nEnd\n";
    if (n < kProgramCount) expected.push_back({n, name, 0.5f, n, {{n, 127, kPad}}});
  }
  // By now no program is left to fill. If this line still reached program 128, its volume would be
  // 0.1 instead of 0.5.
  text += "P,0.1,1,After\nEnd\nEnd\n";
  auto library = testLibrary();
  test::LoadedBank loaded = test::loadBank(text, *library);
  EXPECT_TRUE(loaded.messages.empty());
  expectBank(*loaded.bank, expected, "131 blocks");
}

TEST(ProgramFile, ZonesBeyondThe128thPendingOneAreIgnored) {
  std::string text = "Program\n";
  std::vector<KeyZone> zones;
  for (int n = 0; n < kMaxPendingZones + 5; ++n) {
    // Alternating the samples makes neighbouring zones differ in slot as well as in keys.
    const bool even = n % 2 == 0;
    text +=
        "S," + std::to_string(n) + "," + std::to_string(n) + (even ? ",piano.wav\n" : ",pad.wav\n");
    // The first zones are kept and the surplus is dropped: the zone with n = 127 is the last
    // expected, and n = 128 to 132 must leave no trace.
    if (n < kMaxPendingZones) zones.push_back({n, n, even ? kPiano : kPad});
  }
  // The full pending list is still what the next end marker copies, and a start marker
  // empties it for the block after.
  text += "End\nEnd\nProgram\nS,5,6,bass.wav\nEnd\n";
  auto library = testLibrary();
  test::LoadedBank loaded = test::loadBank(text, *library);
  expectBank(*loaded.bank,
             {{0, "Default", 1.0f, 2, zones},
              {1, "Default", 1.0f, 2, zones},
              {2, "Default", 1.0f, 2, {{5, 6, kBass}}}},
             "133 zones");
}

TEST(ProgramFile, NumbersDoNotDependOnTheProcessLocale) {
  auto library = testLibrary();
  // The locale has to be in force while the text is parsed. A reader that followed it would stop
  // at the point in 0.8 and give 0, whereas 1e-1 has no point and checks the exponent form.
  test::DecimalCommaLocale locale;
  test::LoadedBank loaded =
      test::loadBank("P,0.8,12,Strings\nS,1,2,piano.wav\nEnd\nP,1e-1,5,Tenth\nEnd\n", *library);
  expectBank(*loaded.bank,
             {{0, "Strings", 0.8f, 12, {{1, 2, kPiano}}}, {1, "Tenth", 0.1f, 5, {{1, 2, kPiano}}}},
             "decimal-comma locale");
  // The bank was already checked above, so a machine without such a locale still tests the parsing
  // before the skip. FAIL returns from the test, so the skip is not reached when CI is set.
  if (!locale.switched()) {
    // The test tools install one; only a machine set up by hand may lack it.
    if (std::getenv("CI") != nullptr) FAIL() << "no decimal-comma locale installed in CI";
    GTEST_SKIP() << "no decimal-comma locale installed";
  }
}

}  // namespace
}  // namespace quintarello
