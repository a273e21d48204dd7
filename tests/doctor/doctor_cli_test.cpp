// The doctor as a user runs it: exit status, JSON, the default folder beside its binary, and
// the HTML page rendered by a headless Chromium where one is installed.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "doctor/doctor_fixtures.h"
#include "support/needed_tool.h"
#include "support/temp_dir.h"
#include "tools/utf8_text.h"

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

// Runs `command` through the shell; its standard error is dropped, or kept in `out` after its
// standard output when `withErrors`.
CommandResult run(const std::string& command, bool withErrors = false) {
  CommandResult result;
  std::FILE* pipe = ::popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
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

std::string doctor() {
  return shellQuoted(QUINTARELLO_DOCTOR_PATH);
}

TEST(DoctorCommand, ExitStatusTellsCleanWarningsErrors) {
  struct Case {
    const char* fixture;
    int status;
  };
  for (const Case& c :
       {Case{"clean", 0}, Case{"file_fallbacks", 0}, Case{"sound", 1}, Case{"zones", 2}}) {
    TempDir dir;
    writeFixture(fixture(c.fixture), dir.path() / "SampleData");
    // The module's folder names the same SampleData as the folder itself.
    EXPECT_EQ(run(doctor() + " " + shellQuoted(dir.file("SampleData"))).status, c.status)
        << c.fixture;
    EXPECT_EQ(run(doctor() + " " + shellQuoted(dir.path().string())).status, c.status) << c.fixture;
  }
}

TEST(DoctorCommand, TextNamesLinesSlotsAndKeyRanges) {
  TempDir dir;
  writeFixture(fixture("clean"), dir.path() / "SampleData");
  const CommandResult result = run(doctor() + " " + shellQuoted(dir.file("SampleData")));
  for (const char* text : {"samples.txt:1  slot 0  low.wav  \"Low\"  root key 48 (130.81 Hz)",
                           "+0.0 cents at 44100, +146.7 cents at 48000",
                           "programs.txt:5  end marker: closes program 0 with 2 zones",
                           "program 0 \"Two Zones\": volume 1.000 (0.0 dB), bend range 2, 2 zones",
                           "0 to 59    slot 0 low.wav", "60 to 127  slot 1 high.wav",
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
  for (const char* text :
       {"\"code\":\"zone-unknown-sample\"", "\"exitStatus\":2", "\"kind\":\"zone line\"",
        "\"keyMap\":[0,0,", "\"fields\":[\"S\",\"73\",\"74\",\" a.wav\"]"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
  }
}

// Names in a list may hold any bytes (here Latin-1, and the characters JSON and HTML quote):
// both reports stay text their parsers take, with such bytes shown as U+FFFD.
TEST(DoctorCommand, JsonAndPageAreValidUtf8WhateverBytesTheNamesHold) {
  TempDir dir;
  writeFixture(fixture("clean"), dir.path() / "SampleData");
  std::ifstream list(dir.file("SampleData/samples.txt"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  list.close();
  const auto name = text.find(",Low,");
  ASSERT_NE(name, std::string::npos) << text;
  text.replace(name, 5, ",Caf\xe9 <\"&\\>,");
  std::ofstream(dir.file("SampleData/samples.txt"), std::ios::binary) << text;
  const std::string folder = shellQuoted(dir.file("SampleData"));
  const CommandResult json = run(doctor() + " --json " + folder);
  EXPECT_TRUE(tools::isValidUtf8(json.out));
  EXPECT_NE(json.out.find("\"Caf\xef\xbf\xbd <\\\"&\\\\>\""), std::string::npos) << json.out;
  const fs::path page = dir.path() / "doctor.html";
  run(doctor() + " --html " + shellQuoted(page.string()) + " " + folder);
  std::ifstream in(page);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(tools::isValidUtf8(html));
  EXPECT_NE(html.find("Caf\xef\xbf\xbd &lt;&quot;&amp;\\&gt;"), std::string::npos);
}

// An extended set: the text report says so and what it gave, the JSON carries it.
TEST(DoctorCommand, ReportsTellAnExtendedSet) {
  TempDir dir;
  writeFixture(fixture("extended"), dir.path() / "SampleData");
  const CommandResult text = run(doctor() + " " + shellQuoted(dir.file("SampleData")));
  EXPECT_EQ(text.status, 2);
  for (const char* line :
       {"an extended set: 256 voices", "made for 44100 Hz",
        "takes loop-start=10 loop-end=200 loop=1 release=1.5", "takes hivel=63 pan=-300"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }
  const CommandResult json = run(doctor() + " --json " + shellQuoted(dir.file("SampleData")));
  for (const char* field : {"\"extended\":true", "\"voices\":256", "\"loopEnd\":200",
                            "{\"field\":\"size=2\",\"outcome\":\"unknownName\"}",
                            "\"kind\":\"unknown keyword, ignored\""}) {
    EXPECT_NE(json.out.find(field), std::string::npos) << field << "\n" << json.out;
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

// A module linked into a plug-in folder: the doctor, named the folder or the link, reads the
// SampleData beside the link when there is one, else the one beside the file it links to.
TEST(DoctorCommand, FollowsALinkedModuleToItsSampleData) {
  TempDir dir;
  const fs::path real = dir.path() / "real";
  const fs::path plugins = dir.path() / "vst";
  writeFixture(fixture("clean"), real / "SampleData");
  std::ofstream(real / "Brevandor.so") << "a module";
  fs::create_directories(plugins);
  fs::create_symlink(real / "Brevandor.so", plugins / "Brevandor.so");
  for (const fs::path& named : {plugins, plugins / "Brevandor.so"}) {
    const CommandResult result = run(doctor() + " " + shellQuoted(named.string()));
    EXPECT_EQ(result.status, 0) << named;
    EXPECT_NE(result.out.find("SampleData: " + (real / "SampleData").string() + "\n"),
              std::string::npos)
        << result.out.substr(0, 200);
  }
  writeFixture(fixture("sound"), plugins / "SampleData");
  const CommandResult beside =
      run(doctor() + " " + shellQuoted((plugins / "Brevandor.so").string()));
  EXPECT_EQ(beside.status, 1);
  EXPECT_NE(beside.out.find("SampleData: " + (plugins / "SampleData").string() + "\n"),
            std::string::npos);
}

TEST(DoctorCommand, MissingFolderIsAnError) {
  TempDir dir;
  EXPECT_EQ(run(doctor() + " " + shellQuoted(dir.file("nowhere"))).status, 3);
  EXPECT_EQ(run(doctor() + " --bogus").status, 3);
}

// Exit status 3, apart from 2 for a folder with errors: the report did not reach its reader.
TEST(DoctorCommand, AReportThatCannotBeWrittenIsSaidWithItsOwnStatus) {
  TempDir dir;
  writeFixture(fixture("zones"), dir.path() / "SampleData");
  const std::string folder = shellQuoted(dir.file("SampleData"));
  for (const std::string& args :
       {" " + folder + " >/dev/full", " --json " + folder + " >/dev/full",
        " --html - " + folder + " >/dev/full", " --html /dev/full " + folder + " >/dev/null"}) {
    const CommandResult result = run("{ " + doctor() + args + "; }", true);
    EXPECT_EQ(result.status, 3) << args;
    EXPECT_NE(result.out.find("No space left on device"), std::string::npos) << args << "\n"
                                                                             << result.out;
  }
}

TEST(DoctorCommand, VersionAndAMissingPageName) {
  const CommandResult version = run(doctor() + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quintarello-doctor 1.", 0), 0u) << version.out;
  TempDir dir;
  writeFixture(fixture("clean"), dir.path() / "SampleData");
  // At the end, before another option, or empty: said so, and nothing is read or written.
  for (const std::string& args :
       {std::string(" --html"), " --html --json " + shellQuoted(dir.file("SampleData")),
        " --html '' " + shellQuoted(dir.file("SampleData"))}) {
    const CommandResult result = run(doctor() + args, true);
    EXPECT_EQ(result.status, 3) << args;
    EXPECT_NE(result.out.find("--html needs a file name"), std::string::npos) << args << "\n"
                                                                              << result.out;
    EXPECT_EQ(result.out.find("SampleData:"), std::string::npos) << args;
  }
}

// One of each: the nouns agree with their numbers in the text and on the page.
TEST(DoctorCommand, CountsAgreeWithTheirNouns) {
  TempDir dir;
  const fs::path data = dir.path() / "SampleData";
  fs::create_directories(data);
  writeFile((data / "a.wav").string(), dcWave(1000));
  std::ofstream(data / "samples.txt") << "a.wav,A,60.5\n";
  std::ofstream(data / "programs.txt") << "Program\nS,0,127,a.wav\nEnd\n";
  const fs::path page = dir.path() / "page.html";
  const CommandResult result =
      run(doctor() + " --html " + shellQuoted(page.string()) + " " + shellQuoted(data.string()));
  EXPECT_EQ(result.status, 1);
  for (const char* text : {"1 entry read", "closes program 0 with 1 zone\n", ", 1 zone\n",
                           "0 errors, 1 warning, 0 notes (exit status 1)"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
  }
  std::ifstream in(page);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("0 errors, 1 warning, 0 notes (exit status 1)"), std::string::npos);
  EXPECT_NE(html.find("bend range 2, 1 zone</p>"), std::string::npos);
}

// Skipped lines one after another, runs of program file and extensions.txt lines alike, and the
// list past the last slot are told alike in the text, the JSON and the page: a run once, with its
// count and last line; the bytes left unread.
TEST(DoctorCommand, EveryReportTellsRunsOfSkippedLinesAndTheListLeftUnread) {
  struct Case {
    const char* fixture;
    std::vector<std::string> text;  ///< in the text report
    std::vector<std::string> json;
    std::string message;  ///< in all three
  };
  const Case cases[] = {
      {"skipped_runs",
       {"samples.txt:8 to 12  5 lines in 7 pieces: 1 blank, 6 skipped (1 field); 1 line longer "
        "than 254 characters\n      warning: skipped: 1 field"},
       {"\"line\":8,\"lastLine\":12,\"lineCount\":5,",
        "\"pieceCount\":7,\"piecesByFields\":[1,6,0],\"linesSplit\":1",
        "\"line\":8,\"lastLine\":12,\"lineCount\":6,"},
       "; 6 like it, to line 12, told here once"},
      {"program_runs",
       {"programs.txt:1 to 3  start marker: pending zones emptied (3 lines)\n",
        "programs.txt:5 to 7  ignored (2 lines)\n      note: ignored: begins with \"x\"; 2 like it",
        "programs.txt:6 to 8  blank (2 lines)\n  programs.txt:9 to 11  zone line: too few "
        "fields, no zone (3 lines)\n      warning:",
        "programs.txt:13 to 14  ignored (2 lines)\n  programs.txt:13+ to 14  ignored (2 lines in 4 "
        "pieces)\n"
        "      note: ignored: begins with \"#\"",
        "programs.txt:17 to 19  program line for program 1: volume 0 (-inf dB), bend range 2, "
        "name \"Quiet\" (3 lines)\n",
        "programs.txt:21  ignored\n      note: ignored: begins with \"#\" [ignored-line]\n"
        "  programs.txt:22+  ignored\n      warning: line 22 is longer"},
       {"\"line\":9,\"lastLine\":11,\"lineCount\":3,\"pieceCount\":3,\"continuesLine\":false,",
        "\"line\":13,\"lastLine\":14,\"lineCount\":2,\"pieceCount\":4,\"continuesLine\":true,",
        "\"line\":9,\"lastLine\":11,\"lineCount\":3,\"slot\":-1,",
        "\"line\":13,\"lastLine\":14,\"lineCount\":2,\"slot\":-1,"},
       "no zone added; 3 like it, to line 11, told here once"},
      {"extension_runs",
       {"extensions.txt:2 to 4  \"x,1\": unknown keyword, ignored (3 lines)\n      warning:",
        "extensions.txt:5 to 6  \"# a\": comment (2 lines)\n"},
       {"\"line\":2,\"lastLine\":4,\"lineCount\":3,\"continuesLine\":false,",
        "\"line\":2,\"lastLine\":4,\"lineCount\":3,\"slot\":-1,"},
       "; 3 like it, to line 4, told here once"},
      {"slots_full",
       {"samples.txt:1089 to 1089  1 more line after the last slot was filled",
        "samples.txt:1090  past the last slot: ignored",
        "  17 bytes not read: the instrument reads nothing past the last slot's line"},
       {"\"linesNotListed\":1,", "\"bytesNotRead\":17}"},
       "the 17 bytes after it are not examined"},
      {"slots_full_long_tail",
       // The look stops 1 MiB past the last slot's line, at a line start.
       {"samples.txt from byte 1064896  1048590 bytes not read",
        "warning: the list goes on past line 1088"},
       {"\"code\":\"sample-list-not-examined\"", "\"readStoppedAt\":1064896,"},
       "found none up to byte 1064896 and leaves the 1048590 bytes after it unread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    TempDir dir;
    writeFixture(fixture(c.fixture), dir.path() / "SampleData");
    const std::string folder = shellQuoted(dir.file("SampleData"));
    const CommandResult text = run(doctor() + " " + folder);
    const CommandResult json = run(doctor() + " --json " + folder);
    const CommandResult html = run(doctor() + " --html - " + folder);
    for (const std::string& part : c.text)
      EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
    for (const std::string& part : c.json)
      EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    for (const CommandResult* report : {&text, &json, &html})
      EXPECT_NE(report->out.find(c.message), std::string::npos) << c.message;
  }
}

// The page opens with what is wrong; each diagnostic links to its place beside the program or
// sample it concerns, and the keys it concerns are marked on that program's keyboard.
TEST(DoctorPage, LeadsWithDiagnosticsLinkedToWhatTheyConcern) {
  TempDir dir;
  writeFixture(fixture("numbers"), dir.path() / "SampleData");
  const fs::path page = dir.path() / "doctor.html";
  ASSERT_EQ(run(doctor() + " --html " + shellQuoted(page.string()) + " " +
                shellQuoted(dir.file("SampleData")))
                .status,
            1);
  std::ifstream in(page);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto diagnostics = html.find("<h2 id=\"diagnostics\">");
  const auto programs = html.find("<h2>Programs</h2>");
  ASSERT_NE(diagnostics, std::string::npos);
  ASSERT_NE(programs, std::string::npos);
  EXPECT_LT(diagnostics, programs);
  // Every link has its target, and each finding sits in the section of what it concerns.
  int links = 0;
  for (std::size_t at = html.find("href=\"#d"); at != std::string::npos;
       at = html.find("href=\"#d", at + 1)) {
    const std::string id = html.substr(at + 7, html.find('"', at + 7) - (at + 7));
    EXPECT_NE(html.find("id=\"" + id + "\""), std::string::npos) << id;
    ++links;
  }
  EXPECT_EQ(links, 5 + 3);  // five warnings, three notes of unused samples
  const auto program0 = html.find("id=\"program-0\"");
  const auto program1 = html.find("id=\"program-1\"");
  const auto bend = html.find("bend range -3 is negative", programs);
  ASSERT_NE(bend, std::string::npos);
  EXPECT_TRUE(program0 < bend && bend < program1);
  const auto slot0 = html.find("<tr id=\"slot-0\">");
  ASSERT_NE(slot0, std::string::npos);
  const auto whole = html.find("is not a whole number", slot0);
  EXPECT_LT(whole, html.find("<tr id=\"slot-1\">"));
  // Keys 0 to 63 of program 0 play the sample whose root key is not whole: marked, in
  // program 0's keyboard only.
  const std::string board0 = html.substr(program0, program1 - program0);
  int marks = 0;
  for (std::size_t at = board0.find("class=\"problem\""); at != std::string::npos;
       at = board0.find("class=\"problem\"", at + 1)) {
    ++marks;
  }
  EXPECT_EQ(marks, 64);
  EXPECT_EQ(html.find("class=\"problem\"", program1), std::string::npos);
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
  QUINTARELLO_NEEDS_TOOL(!browser.empty(), "chromium");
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
  EXPECT_NE(dom.out.find("class=\"problem\""), std::string::npos);

  const CommandResult shot =
      run("timeout 120 " + common +
          " --window-size=1000,1400 --screenshot=" + shellQuoted(screenshot.string()) + " " + url);
  ASSERT_EQ(shot.status, 0);
  ASSERT_TRUE(fs::exists(screenshot));
  EXPECT_GT(fs::file_size(screenshot), 10000u);
}

}  // namespace
}  // namespace quintarello::test
