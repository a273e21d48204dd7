// Outputs that are not plain files: devices and FIFOs are written in place and stay what they
// are, WAV streamed into them carries the sizes of a stream of unknown length, and names that
// must not be written (an input, a directory, a socket, a block device) are refused before a
// byte is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "render_test_support.h"
#include "support/temp_dir.h"
#include "tools/output/output_target.h"
#include "tools/render/audio_file_writer.h"

namespace quintarello::render::test {
namespace {

namespace fs = std::filesystem;
using quintarello::test::TempDir;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// 1000 frames of a ramp, so that a reader that loses or repeats any shows it.
std::vector<float> ramp() {
  std::vector<float> frames(2000);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<float>(i) / 4096.0f;
  return frames;
}

void renderRamp(const std::string& path, AudioFormat format) {
  AudioFileWriter writer(path, format, 48000);
  const std::vector<float> frames = ramp();
  writer.write(frames.data(), 1000);
  writer.commit();
}

// Makes a character device like /dev/null at `path`; false where this process may not.
bool makeNullDevice(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

TEST(OutputKinds, ACharacterDeviceIsWrittenInPlaceAndStaysADevice) {
  TempDir dir;
  if (!makeNullDevice(dir.file("null"))) GTEST_SKIP() << "mknod: " << std::strerror(errno);
  fs::create_symlink("null", dir.file("link-to-null"));
  for (const char* name : {"null", "link-to-null"}) {
    SCOPED_TRACE(name);
    for (AudioFormat format : {AudioFormat::kWav16, AudioFormat::kWavFloat, AudioFormat::kFlac16}) {
      renderRamp(dir.file(name), format);
    }
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(dir.file("null"))));
    EXPECT_TRUE(fs::is_symlink(dir.file("link-to-null")));
    EXPECT_EQ(listFiles(dir), (std::vector<std::string>{"link-to-null", "null"}));
  }
}

// A reader on the other end of a FIFO gets the whole WAV stream; its sizes say "unknown",
// which libsndfile reads as "to the end of the data".
TEST(OutputKinds, AFifoStaysAFifoAndItsReaderGetsAWavOfUnknownLength) {
  for (AudioFormat format :
       {AudioFormat::kWav16, AudioFormat::kWav24, AudioFormat::kWavFloat, AudioFormat::kFlac24}) {
    SCOPED_TRACE(describe(format));
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0) << std::strerror(errno);
    std::string received;
    std::thread reader([&] { received = readText(dir.file("fifo")); });
    renderRamp(dir.file("fifo"), format);
    reader.join();
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir.file("fifo"))));
    EXPECT_EQ(listFiles(dir), std::vector<std::string>{"fifo"});
    ASSERT_GT(received.size(), 44u);
    if (format != AudioFormat::kFlac24) {
      EXPECT_EQ(u32At(received, 4), 0xFFFFFFFFu);  // RIFF size
      EXPECT_EQ(u32At(received, received.find("data") + 4), 0xFFFFFFFFu);
    }
    std::ofstream(dir.file("copy"), std::ios::binary) << received;
    Audio audio = readAudio(dir.file("copy"));
    ASSERT_EQ(audio.frames, 1000);
    const std::vector<float> expected = ramp();
    for (std::int64_t i = 0; i < 1000; i += 111) {
      EXPECT_NEAR(audio.at(i, 1), expected[static_cast<std::size_t>(2 * i + 1)], 1e-4f) << i;
    }
  }
}

TEST(OutputKinds, NamesThatMustNotBeWrittenAreRefusedAndLeftAsTheyWere) {
  TempDir dir;
  std::ofstream(dir.file("song.mid")) << "MThd";
  fs::create_hard_link(dir.file("song.mid"), dir.file("hard.mid"));
  fs::create_symlink("song.mid", dir.file("soft.mid"));
  fs::create_symlink("soft.mid", dir.file("softer.mid"));
  fs::create_directory(dir.file("folder"));
  fs::create_symlink("folder", dir.file("link-to-folder"));
  fs::create_symlink("loop-b", dir.file("loop-a"));
  fs::create_symlink("loop-a", dir.file("loop-b"));
  const int unix = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.file("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(unix, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const bool block = ::mknod(dir.file("block").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
  struct Case {
    const char* name;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"song.mid", "it is the input"}, {"hard.mid", "it is the input"},
      {"soft.mid", "it is the input"}, {"softer.mid", "it is the input"},
      {"folder", "it is a directory"}, {"link-to-folder", "it is a directory"},
      {"socket", "it is a socket"},    {"loop-a", "too many levels of symbolic links"},
  };
  if (block) cases.push_back({"block", "it is a block device"});
  const std::vector<std::string> before = listFiles(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      AudioFileWriter writer(output::chooseOutput(dir.file(c.name), {dir.file("song.mid")}),
                             AudioFormat::kWav16, 48000);
      ADD_FAILURE() << "not refused";
    } catch (const output::OutputRefused& refused) {
      const std::string message = refused.what();
      EXPECT_EQ(message.rfind("cannot write " + dir.file(c.name) + ": " + c.reason, 0), 0u)
          << message;
    }
  }
  ::close(unix);
  EXPECT_EQ(listFiles(dir), before);
  EXPECT_EQ(readText(dir.file("song.mid")), "MThd");
  EXPECT_TRUE(fs::is_empty(dir.file("folder")));
}

}  // namespace
}  // namespace quintarello::render::test
