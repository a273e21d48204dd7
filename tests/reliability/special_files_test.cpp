// Data files that are not regular files: a named pipe, and a link to an endless device. A host
// must never hang in start-up because of them: each is taken as a file that cannot be opened.
// Each start-up runs in a child process, so that a hang fails the test instead of the run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "plugin/module_host.h"
#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

namespace fs = std::filesystem;

// Generous: a start-up of this data takes milliseconds.
constexpr auto kDeadline = std::chrono::seconds(30);

// True when an instrument made from a copy of the module in `directory` starts up and closes
// within the deadline, and plays program 0's first key afterwards.
bool startsUp(const fs::path& directory) {
  test::LoadedModule module(directory);
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(2 * static_cast<unsigned>(kDeadline.count()));  // never outlive the test
    test::StderrCapture quiet;
    vst::AEffect* effect = module.create();
    if (effect == nullptr) ::_exit(2);
    test::renderBlock(effect, {test::midiEvent(0, 0x90, 60, 100)}, 16);
    test::dispatch(effect, vst::effClose);
    ::_exit(0);
  }
  if (child < 0) return false;
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void writePlainData(const fs::path& data) {
  test::writeFile((data / "piano.wav").string(), test::pcm16Wave({1000, -1000, 2000}));
  test::writeText((data / "samples.txt").string(), "piano.wav,Piano,60\npipe.wav,Pipe,60\n");
  test::writeText((data / "programs.txt").string(),
                  "Program\nP,1,2,Piano\nS,0,127,piano.wav\nEnd\n");
}

TEST(SpecialFiles, APipeOrAnEndlessDeviceInPlaceOfADataFileNeverHangsStartUp) {
  struct Case {
    const char* name;
    const char* file;  // replaced in SampleData
    bool pipe;         // a named pipe; otherwise a link to /dev/zero
  };
  for (const Case& c : {Case{"sample list is a pipe", "samples.txt", true},
                        Case{"sample list links to /dev/zero", "samples.txt", false},
                        Case{"program file is a pipe", "programs.txt", true},
                        Case{"program file links to /dev/zero", "programs.txt", false},
                        Case{"a listed WAV file is a pipe", "pipe.wav", true},
                        Case{"a listed WAV file links to /dev/zero", "pipe.wav", false}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path data = dir.path() / "SampleData";
    writePlainData(data);
    const fs::path special = data / c.file;
    fs::remove(special);
    if (c.pipe) {
      ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", special);
    }
    EXPECT_TRUE(startsUp(dir.path()));
  }
}

}  // namespace
}  // namespace quintarello
