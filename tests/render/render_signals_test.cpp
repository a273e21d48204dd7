// The renderer stops when told, wherever it waits: on a FIFO without a reader, on a reader
// that stopped reading, in the middle of a long render to a file. SIGINT ends it with 130 and
// SIGTERM with 143, as a shell reports them, and nothing of the render stays behind; a FIFO
// given as the song is refused at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "render_test_support.h"
#include "support/temp_dir.h"

namespace quintarello::render::test {
namespace {

using quintarello::test::TempDir;
using Clock = std::chrono::steady_clock;

// Generous: each run here ends within a second of its signal.
constexpr auto kDeadline = std::chrono::seconds(30);

// One note held for 24 hours at 120 beats a minute: a render that lasts until it is stopped.
quintarello::test::Bytes dayLongSong() {
  quintarello::test::Bytes track = {0x00, 0x90, 60, 100};
  const std::uint32_t ticks = 96u * 2 * 60 * 60 * 24;  // 96 a quarter, two quarters a second
  track.push_back(static_cast<std::uint8_t>(0x80 | (ticks >> 21 & 0x7F)));
  track.push_back(static_cast<std::uint8_t>(0x80 | (ticks >> 14 & 0x7F)));
  track.push_back(static_cast<std::uint8_t>(0x80 | (ticks >> 7 & 0x7F)));
  track.push_back(static_cast<std::uint8_t>(ticks & 0x7F));
  for (std::uint8_t b : {0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);
  quintarello::test::Bytes file = {'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
                                   1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0};
  file.push_back(static_cast<std::uint8_t>(track.size()));
  for (std::uint8_t b : track) file.push_back(b);
  return file;
}

struct Ended {
  int status = -1;  // exit status, or -1 when it had to be killed or died of a signal
  std::string err;
};

// Runs the renderer in `dir` with `arguments`, sends `signal` (0: none) after `delay`, and
// waits for it to end.
Ended runAndSignal(const TempDir& dir, const std::vector<std::string>& arguments, int signal,
                   std::chrono::milliseconds delay) {
  const std::string errPath = dir.path().string() + ".stderr";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(QUINTARELLO_RENDER_TOOL)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QUINTARELLO_RENDER_TOOL, argv.data());
    ::_exit(127);
  }
  Ended ended;
  if (child < 0) return ended;
  std::this_thread::sleep_for(delay);
  if (signal != 0) ::kill(child, signal);
  const auto end = Clock::now() + kDeadline;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (status != -1 && WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  std::ifstream in(errPath);
  ended.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(errPath);
  return ended;
}

TEST(RenderSignals, EachWaitEndsAtTheSignalWithItsStatusAndLeavesNothing) {
  enum class Reader { none, stopsReading };
  const struct {
    const char* name;
    const char* output;  // "fifo" makes a FIFO of that name
    Reader reader;
    int signal;
    int status;
    const char* says;
  } cases[] = {
      {"a FIFO without a reader, SIGINT", "fifo", Reader::none, SIGINT, 130, "nothing written"},
      {"a FIFO without a reader, SIGTERM", "fifo", Reader::none, SIGTERM, 143, "nothing written"},
      {"a reader that stopped reading", "fifo", Reader::stopsReading, SIGTERM, 143,
       "got part of the song"},
      {"a long render to a file", "song.wav", Reader::none, SIGINT, 130, "nothing written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    quintarello::test::writeFile(dir.file("day.mid"), dayLongSong());
    const bool fifo = std::string(c.output) == "fifo";
    if (fifo) {
      ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0) << std::strerror(errno);
    } else {
      quintarello::test::writeText(dir.file(c.output), "the old file");
    }
    std::thread reader;
    int readEnd = -1;
    if (c.reader == Reader::stopsReading) {
      reader = std::thread([&] {
        readEnd = ::open(dir.file("fifo").c_str(), O_RDONLY);
        char some[16];
        if (readEnd >= 0 && ::read(readEnd, some, sizeof some) < 0) readEnd = -1;
      });
    }
    const Ended ended = runAndSignal(dir, {"day.mid", "-o", c.output, "--tail", "0"}, c.signal,
                                     std::chrono::milliseconds(500));
    if (reader.joinable()) reader.join();
    if (readEnd >= 0) ::close(readEnd);
    EXPECT_EQ(ended.status, c.status) << ended.err;
    EXPECT_NE(ended.err.find(c.says), std::string::npos) << ended.err;
    const std::vector<std::string> left = listFiles(dir);
    EXPECT_EQ(left, (std::vector<std::string>{"day.mid", c.output}));
    if (!fifo) {
      std::ifstream in(dir.file(c.output));
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old file");
    }
  }
}

TEST(RenderSignals, AFifoOrADeviceAsTheSongIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("song.mid").c_str(), 0644), 0) << std::strerror(errno);
  for (const std::string& song : {dir.file("song.mid"), std::string("/dev/zero")}) {
    SCOPED_TRACE(song);
    const Ended ended = runAndSignal(dir, {song, "-o", "out.wav"}, 0, std::chrono::milliseconds(0));
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_NE(ended.err.find("not a regular file"), std::string::npos) << ended.err;
  }
  EXPECT_EQ(listFiles(dir), std::vector<std::string>{"song.mid"});
}

}  // namespace
}  // namespace quintarello::render::test
