// The doctor's page goes where the renderer's audio would: never over a file the doctor reads,
// into the target of a link, and to standard output for "-".

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "doctor/doctor_fixtures.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, like an empty one.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the doctor on `dir`/SampleData with `arguments` (shell words), in `dir`; its exit
// status, standard output in `dir`/out.txt and standard error in `dir`/err.txt.
int runDoctor(const TempDir& dir, const std::string& arguments) {
  // The redirections belong to the second command, so out.txt and err.txt open after the cd,
  // inside the temporary folder, and each run overwrites them.
  const std::string command = "cd '" + dir.path().string() +
                              "' && '" QUINTARELLO_DOCTOR_PATH "' SampleData " + arguments +
                              " >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  // system() gives a wait status, not the exit code; -1 marks a shell that did not exit normally
  // and equals no status expected here.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const DoctorFixture& cleanFixture() {
  // The list is static because the reference returned points into it.
  static const std::vector<DoctorFixture> all = doctorFixtures();
  for (const DoctorFixture& f : all) {
    if (f.name == "clean") return f;
  }
  throw std::runtime_error("no clean fixture");
}

TEST(DoctorOutput, APageIsNeverWrittenOverAFileTheDoctorReads) {
  for (const char* page : {"SampleData/programs.txt", "SampleData/samples.txt",
                           "SampleData/low.wav", "programs-link.txt", "SampleData"}) {
    SCOPED_TRACE(page);
    TempDir dir;
    writeFixture(cleanFixture(), dir.path() / "SampleData");
    // The link lies outside SampleData but leads into it, so a check of the page's name alone
    // would miss it.
    fs::create_symlink("SampleData/programs.txt", dir.path() / "programs-link.txt");
    const std::string programs = readText(dir.path() / "SampleData/programs.txt");
    const std::string wave = readText(dir.path() / "SampleData/low.wav");
    EXPECT_EQ(runDoctor(dir, std::string("--html ") + page), 3);
    const std::string err = readText(dir.path() / "err.txt");
    // Searching backwards from position 0 can match only at the start, so 0 means the message
    // begins this way; the reason after it is left open.
    EXPECT_EQ(err.rfind(std::string("quintarello-doctor: cannot write ") + page + ": ", 0), 0u)
        << err;
    EXPECT_EQ(readText(dir.path() / "out.txt"), "") << "reported before refusing";
    EXPECT_EQ(readText(dir.path() / "SampleData/programs.txt"), programs);
    EXPECT_EQ(readText(dir.path() / "SampleData/low.wav"), wave);
  }
}

TEST(DoctorOutput, APageGoesIntoALinksTargetOrToStandardOutput) {
  TempDir dir;
  writeFixture(cleanFixture(), dir.path() / "SampleData");
  fs::create_directory(dir.path() / "pages");
  // The target does not exist yet: the link dangles until the doctor creates the page through it.
  fs::create_symlink("pages/report.html", dir.path() / "report.html");
  EXPECT_EQ(runDoctor(dir, "--html report.html"), 0) << readText(dir.path() / "err.txt");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "report.html"));
  EXPECT_EQ(readText(dir.path() / "pages/report.html").rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(readText(dir.path() / "out.txt").find("0 errors"), std::string::npos);

  EXPECT_EQ(runDoctor(dir, "--html -"), 0) << readText(dir.path() / "err.txt");
  const std::string out = readText(dir.path() / "out.txt");
  // The second run replaced out.txt, so equality shows the page alone on standard output, without
  // the text report the first run put there.
  EXPECT_EQ(out, readText(dir.path() / "pages/report.html"));
}

}  // namespace
}  // namespace quintarello::test
