// The Windows platform layer in-process: this test program is the module whose directory is
// looked up (no DllMain runs for an executable, so the address lookup is what is used).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/module_path.h"
#include "platform/user_message.h"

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
