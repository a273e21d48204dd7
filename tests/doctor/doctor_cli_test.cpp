// The doctor as a user runs it: exit status, JSON, the default folder beside its binary, and
// the HTML page rendered by a headless Chromium where one is installed.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "doctor/doctor_fixtures.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

namespace fs = std::filesystem;

struct CommandResult {
  int status = -1;
  std::string out;
};

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CommandResult run(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

const DoctorFixture& fixture(const std::string& name) {
  static const std::vector<DoctorFixture> all = doctorFixtures();
  for (const DoctorFixture& f : all) {
    if (f.name == name) return f;
  }
  throw std::runtime_error("no fixture " + name);
}

std::string doctor() { return shellQuoted(QUINTARELLO_DOCTOR_PATH); }

TEST(DoctorCommand, ExitStatusTellsCleanWarningsErrors) {
  struct Case {
    const char* fixture;
    int status;
  };
  for (const Case& c : {Case{"clean", 0}, Case{"file_fallbacks", 0}, Case{"sound", 1},
                        Case{"zones", 2}}) {
    TempDir dir;
    writeFixture(fixture(c.fixture), dir.path() / "SampleData");
    // The module's folder names the same SampleData as the folder itself.
    EXPECT_EQ(run(doctor() + " " + shellQuoted(dir.file("SampleData"))).status, c.status)
        << c.fixture;
    EXPECT_EQ(run(doctor() + " " + shellQuoted(dir.path().string())).status, c.status)
        << c.fixture;
  }
}

TEST(DoctorCommand, TextNamesLinesSlotsAndKeyRanges) {
  TempDir dir;
  writeFixture(fixture("clean"), dir.path() / "SampleData");
  const CommandResult result = run(doctor() + " " + shellQuoted(dir.file("SampleData")));
  for (const char* text :
       {"samples.txt:1  slot 0  low.wav  \"Low\"  root key 48 (130.81 Hz)",
        "+0.0 cents at 44100, +146.7 cents at 48000", "programs.txt:5  end marker: closes program 0 with 2 zones",
        "program 0 \"Two Zones\": volume 1.000 (0.0 dB), bend range 2, 2 zones",
        "0-59    slot 0 low.wav", "60-127  slot 1 high.wav",
        "0 errors, 0 warnings, 0 notes (exit status 0)"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
  }
}

TEST(DoctorCommand, JsonCarriesKeyMapsAndDiagnostics) {
  TempDir dir;
  writeFixture(fixture("zones"), dir.path() / "SampleData");
  const CommandResult result = run(doctor() + " --json " + shellQuoted(dir.file("SampleData")));
  EXPECT_EQ(result.status, 2);
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(result.out.front(), '{');
  for (const char* text : {"\"code\":\"zone-unknown-sample\"", "\"exitStatus\":2",
                           "\"kind\":\"zone line\"", "\"keyMap\":[0,0,", "\"fields\":[\"S\",\"73\",\"74\",\" a.wav\"]"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
  }
}

TEST(DoctorCommand, DefaultFolderIsTheOneBesideItsBinary) {
  TempDir dir;
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  fs::copy_file(QUINTARELLO_DOCTOR_PATH, bin / "quintarello-doctor");
  writeFixture(fixture("clean"), bin / "SampleData");
  const CommandResult result = run(shellQuoted((bin / "quintarello-doctor").string()));
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("SampleData: " + (bin / "SampleData").string()), std::string::npos)
      << result.out;
}

TEST(DoctorCommand, MissingFolderIsAnError) {
  TempDir dir;
  EXPECT_EQ(run(doctor() + " " + shellQuoted(dir.file("nowhere"))).status, 2);
  EXPECT_EQ(run(doctor() + " --bogus").status, 2);
}

// Finds chromium on PATH; empty when there is none.
std::string chromium() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    const CommandResult found = run(std::string("command -v ") + name);
    if (found.status == 0 && !found.out.empty()) return found.out.substr(0, found.out.find('\n'));
  }
  return {};
}

TEST(DoctorPage, RendersInHeadlessChromium) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed";
  TempDir dir;
  writeFixture(fixture("zones"), dir.path() / "SampleData");
  const fs::path page = dir.path() / "doctor.html";
  ASSERT_EQ(run(doctor() + " --html " + shellQuoted(page.string()) + " " +
                shellQuoted(dir.file("SampleData")))
                .status,
            2);
  ASSERT_TRUE(fs::exists(page));

  const fs::path output = QUINTARELLO_TEST_OUTPUT_DIR;
  fs::create_directories(output);
  const fs::path screenshot = output / "doctor_page.png";
  fs::remove(screenshot);
  std::string common = shellQuoted(browser) +
                       " --headless --disable-gpu --no-first-run --disable-background-networking"
                       " --disable-component-update --disable-sync --user-data-dir=" +
                       shellQuoted((dir.path() / "profile").string());
  if (::geteuid() == 0) common += " --no-sandbox";
  const std::string url = shellQuoted("file://" + page.string());

  const CommandResult dom = run("timeout 120 " + common + " --dump-dom " + url);
  ASSERT_EQ(dom.status, 0);
  // Programs 0 and 1 closed, program 2 left open with values; two samples.
  EXPECT_NE(dom.out.find("data-rendered=\"ok 3 2\""), std::string::npos) << dom.out.substr(0, 400);
  EXPECT_EQ(dom.out.find("data-errors=\""), std::string::npos);
  EXPECT_NE(dom.out.find("nothing.wav"), std::string::npos);

  const CommandResult shot = run("timeout 120 " + common + " --window-size=1000,1400 --screenshot=" +
                       shellQuoted(screenshot.string()) + " " + url);
  ASSERT_EQ(shot.status, 0);
  ASSERT_TRUE(fs::exists(screenshot));
  EXPECT_GT(fs::file_size(screenshot), 10000u);
}

}  // namespace
}  // namespace quintarello::test
