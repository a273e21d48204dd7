// A finished render takes its destination's name in one step, whatever the name held before:
// nothing, an older render, a symbolic link (whose target is what gets replaced), or a
// directory that appeared while rendering. A file replaced passes on its mode and group, and
// the temporary files of a render that was killed go with the next render to the same name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render_test_support.h"
#include "support/temp_dir.h"
#include "tools/render/audio_file_writer.h"

namespace quintarello::render::test {
namespace {

using quintarello::test::TempDir;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> listFilesIn(const TempDir& dir, const std::string& sub) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file(sub))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Three frames whose first sample tells this render from any other.
void render(const std::string& path, float mark) {
  AudioFileWriter writer(path, AudioFormat::kWavFloat, 48000);
  const std::vector<float> frames = {mark, 0.0f, 0.5f, -0.5f, 0.0f, 0.25f};
  writer.write(frames.data(), 3);
  writer.commit();
}

TEST(OutputReplace, TheNewRenderTakesTheNameAndNothingElseChanges) {
  struct Case {
    const char* name;
    void (*prepare)(const TempDir& dir);
    std::vector<std::string> filesAfter;
  };
  const std::vector<Case> cases = {
      {"no file of that name", [](const TempDir&) {}, {"out.wav"}},
      // A second name for the old file still shows the old bytes: it was replaced, not
      // written over.
      {"an older render",
       [](const TempDir& dir) {
         render(dir.file("out.wav"), 0.75f);
         std::filesystem::create_hard_link(dir.file("out.wav"), dir.file("old.wav"));
       },
       {"old.wav", "out.wav"}},
      // The link stays a link; the file it leads to is replaced in the same single step, and
      // a second name for that file still shows the old bytes.
      {"a symbolic link",
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir.file("elsewhere"));
         render(dir.file("elsewhere/target.wav"), 0.75f);
         std::filesystem::create_hard_link(dir.file("elsewhere/target.wav"), dir.file("old.wav"));
         std::filesystem::create_symlink("elsewhere/target.wav", dir.file("out.wav"));
       },
       {"elsewhere", "old.wav", "out.wav"}},
      // A link whose target is not there yet: the target is created, the link kept.
      {"a dangling symbolic link, through another link",
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir.file("elsewhere"));
         std::filesystem::create_symlink("target.wav", dir.file("elsewhere/link.wav"));
         std::filesystem::create_symlink("elsewhere/link.wav", dir.file("out.wav"));
       },
       {"elsewhere", "out.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.prepare(dir);
    render(dir.file("out.wav"), 0.125f);
    EXPECT_EQ(listFiles(dir), c.filesAfter);
    const bool linked = std::filesystem::exists(dir.file("elsewhere"));
    EXPECT_EQ(std::filesystem::is_symlink(dir.file("out.wav")), linked);
    if (linked) {
      EXPECT_EQ(listFilesIn(dir, "elsewhere").back(), "target.wav");
      EXPECT_TRUE(std::filesystem::is_regular_file(
          std::filesystem::symlink_status(dir.file("elsewhere/target.wav"))));
    }
    Audio audio = readAudio(dir.file("out.wav"));
    ASSERT_EQ(audio.frames, 3);
    EXPECT_EQ(audio.at(0, 0), 0.125f);
    if (std::filesystem::exists(dir.file("old.wav"))) {
      EXPECT_EQ(readAudio(dir.file("old.wav")).at(0, 0), 0.75f);
    }
  }
}

TEST(OutputReplace, ADirectoryThatTookTheNameMeanwhileStaysAndTheRenderFails) {
  TempDir dir;
  AudioFileWriter writer(dir.file("out.wav"), AudioFormat::kWav16, 48000);
  const std::vector<float> frames = {0.5f, 0.5f};
  writer.write(frames.data(), 1);
  std::filesystem::create_directory(dir.file("out.wav"));
  writeText(dir.file("out.wav/inside.txt"), "inside");
  try {
    writer.commit();
    ADD_FAILURE() << "committed over a directory";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("cannot write " + dir.file("out.wav"), 0), 0u)
        << error.what();
  }
  EXPECT_EQ(listFiles(dir), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(readText(dir.file("out.wav/inside.txt")), "inside");
}

TEST(OutputReplace, AReplacedFileKeepsItsModeAndGroupAndANewOneTheUmasks) {
  struct stat status {};
  // A group other than the one a new file gets: one of this user's, or any for root.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(
      std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  gid_t otherGroup = ::geteuid() == 0 ? 65534 : ::getegid();
  for (gid_t g : groups) {
    if (g != ::getegid()) otherGroup = g;
  }
  for (const mode_t mode : {0600, 0640, 0444, 0660}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    writeText(dir.file("out.wav"), "old");
    ASSERT_EQ(::chmod(dir.file("out.wav").c_str(), mode), 0);
    const bool regroup =
        ::chown(dir.file("out.wav").c_str(), static_cast<uid_t>(-1), otherGroup) == 0;
    render(dir.file("out.wav"), 0.75f);
    ASSERT_EQ(::stat(dir.file("out.wav").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    if (regroup) {
      EXPECT_EQ(status.st_gid, otherGroup);
    }
    EXPECT_EQ(readAudio(dir.file("out.wav")).samples.at(0), 0.75f);
  }
  TempDir dir;
  const mode_t mask = ::umask(027);
  render(dir.file("new.wav"), 0.5f);
  ::umask(mask);
  ASSERT_EQ(::stat(dir.file("new.wav").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(OutputReplace, TheLeftoversOfAKilledRenderGoWithTheNextRenderOfThatName) {
  TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // its id names no process now
  const std::string gone = ".out.wav.partial-" + std::to_string(child) + "-0";
  const std::string running = ".out.wav.partial-" + std::to_string(::getpid()) + "-9";
  const std::string otherName = ".other.wav.partial-" + std::to_string(child) + "-0";
  const std::string notOurs = ".out.wav.partial-" + std::to_string(child) + "-x";
  for (const std::string& name : {gone, running, otherName, notOurs})
    writeText(dir.file(name), "x");
  std::filesystem::create_directory(dir.file(".out.wav.partial-" + std::to_string(child) + "-1"));
  render(dir.file("out.wav"), 0.5f);
  std::vector<std::string> expected = {".other.wav.partial-" + std::to_string(child) + "-0",
                                       ".out.wav.partial-" + std::to_string(child) + "-1", notOurs,
                                       running, "out.wav"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listFiles(dir), expected);
}

}  // namespace
}  // namespace quintarello::render::test
