// The importer under faults: leftovers of a killed import removed by the next one, a report
// that cannot be written said and failed, a write that fails named by the set's file and the
// system's reason, targets that cannot be taken refused before the input is read, and a set
// replaced passing on who may read it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import_test_support.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

namespace fs = std::filesystem;

SoundFontContents onePreset() {
  SoundFontSample s;
  s.name = "A";
  s.pcm = sineFrames(441.0, 44100, 4410, 0.5);
  s.key = 69;
  SoundFontContents contents;
  contents.samples = {s};
  contents.instruments = {{"I", {{{generator(kGenSampleId, 0)}}}}};
  contents.presets = {SoundFontPreset{"Piano", 0, 0, {{{generator(kGenInstrument, 0)}}}}};
  return contents;
}

// The id of a process that has just ended: no process has it now.
pid_t goneProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(ImportFaults, LeftoversOfAGoneImportGoAndThoseOfARunningOneStay) {
  TempDir dir;
  writeBytes(dir.file("one.sf2"), buildSoundFont(onePreset()));
  const fs::path gone = dir.path() / (".SampleData.import-" + std::to_string(goneProcess()) + "-0");
  const fs::path running = dir.path() / (".SampleData.import-" + std::to_string(::getpid()) + "-3");
  const fs::path otherTarget =
      dir.path() / (".Other.import-" + std::to_string(goneProcess()) + "-0");
  for (const fs::path& folder : {gone, running, otherTarget}) {
    fs::create_directories(folder);
    std::ofstream(folder / "a.wav") << "half";
  }
  const CommandResult result = runImport({dir.file("one.sf2"), "-o", dir.file("SampleData")});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(running / "a.wav"));
  EXPECT_TRUE(fs::exists(otherTarget / "a.wav"));  // another target's: not this run's to judge
}

TEST(ImportFaults, AReportThatCannotBeWrittenFailsTheRunAndSaysWhy) {
  TempDir dir;
  writeBytes(dir.file("one.sf2"), buildSoundFont(onePreset()));
  const std::vector<std::vector<std::string>> runs = {
      {"--list"},
      {"--json", "-o", dir.file("A")},
      {"-o", dir.file("B")},
  };
  for (const std::vector<std::string>& options : runs) {
    std::string command =
        "'" + std::string(QUINTARELLO_IMPORT_PATH) + "' '" + dir.file("one.sf2") + "'";
    for (const std::string& option : options) command += " '" + option + "'";
    SCOPED_TRACE(command);
    const CommandResult result = runCommand("/bin/sh", {"-c", command + " >/dev/full"});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("cannot write the report to standard output: No space left on "
                                 "device"),
              std::string::npos)
        << result.output;
  }
}

TEST(ImportFaults, AWriteThatFailsNamesTheSetsFileAndTheReasonAndLeavesNothing) {
  TempDir dir;
  writeBytes(dir.file("one.sf2"), buildSoundFont(onePreset()));
  // A file size limit of 4 KiB, its signal ignored: each write past it fails with EFBIG.
  const std::string command = "trap '' XFSZ; ulimit -f 4; exec '" +
                              std::string(QUINTARELLO_IMPORT_PATH) + "' '" + dir.file("one.sf2") +
                              "' -o '" + dir.file("SampleData") + "' --rate 44100";
  const CommandResult result = runCommand("/bin/sh", {"-c", command});
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("cannot write " + dir.file("SampleData") + "/"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("File too large"), std::string::npos) << result.output;
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"one.sf2"});
}

TEST(ImportFaults, TheCurrentFolderOrOneAboveIsRefusedBeforeTheInputIsRead) {
  TempDir dir;
  // The input does not exist: a refusal that came after reading would name it instead.
  for (const char* target : {".", "./", "..", "sub/..", "/"}) {
    SCOPED_TRACE(target);
    const CommandResult result = runImport({dir.file("missing.sf2"), "-o", target, "--force"});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("names the current folder"), std::string::npos) << result.output;
  }
}

TEST(ImportFaults, ASetWhoseFilesCannotBeRemovedIsRefusedBeforeTheInputIsRead) {
  // A folder's mode does not stop root: as root, the import runs as the user nobody.
  const bool root = ::geteuid() == 0;
  const char* kSetpriv = "/usr/bin/setpriv";
  if (root && ::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "root, and no setpriv";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0777));
  writeBytes(dir.file("one.sf2"), buildSoundFont(onePreset()));
  ASSERT_EQ(runImport({dir.file("one.sf2"), "-o", dir.file("SampleData")}).status, 0);
  fs::permissions(dir.file("SampleData"), fs::perms(0555));
  const std::vector<std::string> import = {dir.file("missing.sf2"), "-o", dir.file("SampleData"),
                                           "--force"};
  std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                       QUINTARELLO_IMPORT_PATH};
  asNobody.insert(asNobody.end(), import.begin(), import.end());
  const CommandResult result = root ? runCommand(kSetpriv, asNobody) : runImport(import);
  fs::permissions(dir.file("SampleData"), fs::perms(0755));
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("its files cannot be removed"), std::string::npos) << result.output;
  EXPECT_TRUE(fs::exists(dir.path() / "SampleData" / "samples.txt"));
}

TEST(ImportFaults, AReplacedSetPassesOnItsModesToTheNewOne) {
  TempDir dir;
  writeBytes(dir.file("one.sf2"), buildSoundFont(onePreset()));
  const fs::path set = dir.path() / "SampleData";
  ASSERT_EQ(runImport({dir.file("one.sf2"), "-o", set.string()}).status, 0);
  fs::permissions(set / "samples.txt", fs::perms(0600));
  fs::permissions(set / "programs.txt", fs::perms(0640));
  fs::permissions(set, fs::perms(0750));
  const CommandResult result = runImport({dir.file("one.sf2"), "-o", set.string(), "--force"});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(modeOf(set), 0750u);
  EXPECT_EQ(modeOf(set / "samples.txt"), 0600u);
  EXPECT_EQ(modeOf(set / "programs.txt"), 0640u);
}

}  // namespace
}  // namespace quintarello::test
