// A finished render takes its destination's name in one step, whatever the name held before:
// nothing, an older render, a symbolic link, or a directory that appeared while rendering.
#include <gtest/gtest.h>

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
      // The link itself is replaced, as a rename does; the file it led to is left alone.
      {"a symbolic link",
       [](const TempDir& dir) {
         writeText(dir.file("elsewhere.txt"), "keep");
         std::filesystem::create_symlink("elsewhere.txt", dir.file("out.wav"));
       },
       {"elsewhere.txt", "out.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.prepare(dir);
    render(dir.file("out.wav"), 0.125f);
    EXPECT_EQ(listFiles(dir), c.filesAfter);
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.file("out.wav"))));
    Audio audio = readAudio(dir.file("out.wav"));
    ASSERT_EQ(audio.frames, 3);
    EXPECT_EQ(audio.at(0, 0), 0.125f);
    if (std::filesystem::exists(dir.file("old.wav"))) {
      EXPECT_EQ(readAudio(dir.file("old.wav")).at(0, 0), 0.75f);
    }
    if (std::filesystem::exists(dir.file("elsewhere.txt"))) {
      EXPECT_EQ(readText(dir.file("elsewhere.txt")), "keep");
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

}  // namespace
}  // namespace quintarello::render::test
