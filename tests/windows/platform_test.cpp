// The Windows platform layer in-process: this test program is the module whose directory is
// looked up (no DllMain runs for an executable, so the address lookup is what is used).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/module_path.h"
#include "platform/open_file.h"
#include "platform/user_message.h"
#include "platform/windows/wide_text.h"

namespace quintarello::platform {
namespace {

TEST(WindowsPlatform, ModuleDirectoryHoldsThisProgramAndHasNoTrailingSeparator) {
  const std::string directory = moduleDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_NE(directory.back(), '\\');
  EXPECT_NE(directory.find(':'), std::string::npos) << directory;
  EXPECT_TRUE(std::filesystem::exists(directory + "\\windows_platform_tests.exe")) << directory;
}

TEST(WindowsPlatform, DataFilesAreJoinedWithBackslashesAsWritten) {
  EXPECT_EQ(pathSeparator(), '\\');
  EXPECT_EQ(resolveDataFile("C:\\Plug-ins", "SampleData\\samples.txt"),
            "C:\\Plug-ins\\SampleData\\samples.txt");
  EXPECT_EQ(resolveDataFile("D:\\x", "Sub\\KICK 1.WAV"), "D:\\x\\Sub\\KICK 1.WAV");
}

TEST(WindowsPlatform, DataFilesOpenBelowAFolderNamedOutsideTheCodePage) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       std::filesystem::path(u8"quintarello-Zo\u00EB-\u97F3");
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "samples.txt") << "a.wav,A,60\n"; }
  const std::u8string utf8 = folder.u8string();
  const std::string directory(utf8.begin(), utf8.end());
  EXPECT_TRUE(isDirectory(directory));
  EXPECT_FALSE(isSpecialFile(directory + "\\samples.txt"));
  DataFileMatch match;
  resolveDataFile(directory, "samples.txt", &match);
  EXPECT_TRUE(match.found);
  std::FILE* file = openForReading(directory + "\\samples.txt");
  ASSERT_NE(file, nullptr);
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, 5, file), 5u);
  std::fclose(file);
  EXPECT_STREQ(text, "a.wav");
  std::filesystem::remove_all(folder);
}

// A name written in the active code page by an older tool is not UTF-8: taken in that code
// page, as the narrow calls took it.
TEST(WindowsPlatform, TextThatIsNotUtf8IsTakenInTheActiveCodePage) {
  EXPECT_EQ(toWide("piano.wav"), L"piano.wav");
  EXPECT_EQ(toWide("Zo\xC3\xAB"), L"Zo\u00EB");
  const std::wstring legacy = toWide("Zo\xEB.wav");
  EXPECT_EQ(legacy.size(), 7u);
  EXPECT_EQ(legacy.substr(3), L".wav");
  // A UTF-8 folder joined to a code-page name: each part as it was written.
  const std::wstring mixed = toWide("Zo\xC3\xAB\\Zo\xEB.wav");
  EXPECT_EQ(mixed.substr(0, 6), L"Zo\u00EB\\Zo");
  EXPECT_EQ(mixed.substr(6), legacy.substr(2));
  EXPECT_EQ(toUtf8(L"Zo\u00EB", 3), "Zo\xC3\xAB");
}

TEST(WindowsPlatform, MessagesGoToTheSinkWhileOneIsSet) {
  std::vector<std::string> seen;
  setUserMessageSink(
      [](const char* text, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
      },
      &seen);
  showUserMessage("Wave file load failed.");
  showUserMessage("C:\\x\\SampleData\\programs.txt Program file load failed.");
  setUserMessageSink(nullptr, nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Wave file load failed.",
                      "C:\\x\\SampleData\\programs.txt Program file load failed."}));
}

}  // namespace
}  // namespace quintarello::platform
