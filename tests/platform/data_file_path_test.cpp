#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/module_path.h"
#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

class DataFilePathTest : public ::testing::Test {
 protected:
  DataFilePathTest() : data(dir.file("SampleData")) {
    for (const char* name : {"piano.wav", "Kick.wav", "kick.wav", "drums/Snare.wav",
                             "Strings/Low/cello.wav", "\xC3\xA9t\xC3\xA9.wav"}) {
      test::writeText(data + "/" + name, name);
    }
  }

  std::string resolve(const std::string& relative) const {
    return platform::resolveDataFile(data, relative);
  }

  test::TempDir dir;
  std::string data;
};

TEST_F(DataFilePathTest, WindowsNamesResolveToTheFilesTheyMean) {
  struct Case {
    const char* relative;
    const char* expected;  // below the data directory
  };
  const Case cases[] = {
      {"piano.wav", "piano.wav"},
      {"PIANO.WAV", "piano.wav"},
      {"drums\\Snare.wav", "drums/Snare.wav"},
      {"DRUMS\\snare.WAV", "drums/Snare.wav"},
      {"strings\\LOW\\Cello.wav", "Strings/Low/cello.wav"},
      {"drums/Snare.wav", "drums/Snare.wav"},
      // An exact match is preferred to a case-blind one.
      {"kick.wav", "kick.wav"},
      {"Kick.wav", "Kick.wav"},
      // Trailing spaces and dots, which Windows ignores.
      {"piano.wav ", "piano.wav"},
      {"DRUMS. \\snare.wav.", "drums/Snare.wav"},
      // Not found: the path as written, which then fails to open.
      {"missing.wav", "missing.wav"},
      {"drums\\missing.wav", "drums/missing.wav"},
      // Only A to Z are matched without case: É is not é.
      {"\xC3\x89t\xC3\x89.wav", "\xC3\x89t\xC3\x89.wav"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve(c.relative), data + "/" + c.expected) << c.relative;
  }
}

TEST_F(DataFilePathTest, WithoutAnExactMatchTheFirstCaseBlindMatchIsTaken) {
  const std::string found = resolve("KICK.WAV");
  EXPECT_TRUE(found == data + "/Kick.wav" || found == data + "/kick.wav") << found;
}

TEST_F(DataFilePathTest, DirectoriesOfAnyLength) {
  std::filesystem::path deep = dir.path();
  while (deep.string().size() < 420) deep /= std::string(70, 'Q');
  test::writeText((deep / "Sub" / "tone.wav").string(), "tone");
  const std::string found = platform::resolveDataFile(deep.string(), "sub\\TONE.wav");
  EXPECT_EQ(found, (deep / "Sub" / "tone.wav").string());
  EXPECT_TRUE(std::filesystem::exists(found));
}

TEST(PathSeparator, IsTheSlash) {
  EXPECT_EQ(platform::pathSeparator(), '/');
}

}  // namespace
}  // namespace quintarello
