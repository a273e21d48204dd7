// Each fixture folder gives exactly its table of diagnostics, exit status and user messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "doctor/doctor_fixtures.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

using doctor::Diagnostic;
using doctor::FolderReport;

using Key = std::tuple<int, std::string, std::string, int>;

// The severity leads as a number, so sorted keys group by severity first, then by code, file and
// line. Slot and message are not part of the key: two diagnostics that differ only in those
// compare equal.
Key keyOf(doctor::Severity severity, const std::string& code, const std::string& file, int line) {
  return {static_cast<int>(severity), code, file, line};
}

// Turns the number in each key back into a severity to print its name, one key a line, so a failed
// comparison can be read as two tables.
std::string show(const std::vector<Key>& keys) {
  std::ostringstream out;
  for (const auto& [severity, code, file, line] : keys) {
    out << "  " << doctor::severityName(static_cast<doctor::Severity>(severity)) << " " << code
        << " " << file << ":" << line << "\n";
  }
  return out.str();
}

class FixtureDiagnostics : public ::testing::TestWithParam<DoctorFixture> {};

TEST_P(FixtureDiagnostics, GivesItsTable) {
  const DoctorFixture& fixture = GetParam();
  TempDir dir;
  writeFixture(fixture, dir.path() / "SampleData");
  const FolderReport report = doctor::examineFolder(dir.file("SampleData"));

  std::vector<Key> actual;
  for (const Diagnostic& d : report.diagnostics) {
    // Notes of unused samples stay out of the comparison, so a fixture's table must not list them;
    // DoctorNotes checks them by slot instead.
    if (d.code != "sample-unused") actual.push_back(keyOf(d.severity, d.code, d.file, d.line));
  }
  std::vector<Key> expected;
  for (const ExpectedDiagnostic& e : fixture.expected) {
    expected.push_back(keyOf(e.severity, e.code, e.file, e.line));
  }
  // Sorting both sides makes the order of the report irrelevant, while repeats still count: a
  // diagnostic given twice needs two entries in the table.
  std::sort(actual.begin(), actual.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(actual, expected) << "actual:\n" << show(actual) << "expected:\n" << show(expected);

  // The keys carry no message, so wording is checked apart. One diagnostic with the same code and
  // line whose message holds the text is enough; an entry with empty `contains` asks nothing of
  // the wording.
  for (const ExpectedDiagnostic& e : fixture.expected) {
    if (e.contains.empty()) continue;
    const bool found =
        std::any_of(report.diagnostics.begin(), report.diagnostics.end(), [&](const Diagnostic& d) {
          return d.code == e.code && d.line == e.line &&
                 d.message.find(e.contains) != std::string::npos;
        });
    EXPECT_TRUE(found) << e.code << " at line " << e.line << " should say: " << e.contains;
  }
  EXPECT_EQ(report.exitStatus(), fixture.exitStatus);
  EXPECT_EQ(static_cast<int>(report.userMessages.size()), fixture.userMessages);
}

// Each fixture becomes a test of its own, named after it. GoogleTest takes only letters, digits
// and underscores in such a name, and no name twice.
INSTANTIATE_TEST_SUITE_P(Doctor, FixtureDiagnostics, ::testing::ValuesIn(doctorFixtures()),
                         [](const auto& info) { return info.param.name; });

// Slots no key reaches are named, and only where a program file was read.
TEST(DoctorNotes, NamesSamplesNoKeyPlays) {
  TempDir dir;
  // Kept in a local because `zones` is an iterator into it.
  const auto fixtures = doctorFixtures();
  const auto zones = std::find_if(fixtures.begin(), fixtures.end(), [](const DoctorFixture& f) {
    return f.name == "sample_list_lines";
  });
  writeFixture(*zones, dir.path() / "SampleData");
  const FolderReport report = doctor::examineFolder(dir.file("SampleData"));
  std::vector<int> unused;
  for (const Diagnostic& d : report.diagnostics) {
    if (d.code == "sample-unused") unused.push_back(d.slot);
  }
  // Slot 3 repeats slot 0's file name, so no zone can reach it.
  EXPECT_EQ(unused, std::vector<int>{3});
}

}  // namespace
}  // namespace quintarello::test

namespace quintarello::test {
namespace {

// Names that play here but not in a copy of the folder: one that climbs out of it, one that
// is a link, one below a linked folder; a plain name beside them draws nothing.
TEST(DoctorPlaces, NamesLeavingTheFolderOrGoingThroughALinkAreWarnedOf) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path data = dir.path() / "SampleData";
  fs::create_directories(data);
  fs::create_directories(dir.path() / "elsewhere");
  // All four files exist with the same sound, so the names differ only in how they are reached.
  for (const fs::path& file : {dir.path() / "up.wav", dir.path() / "elsewhere" / "real.wav",
                               dir.path() / "elsewhere" / "deep.wav", data / "plain.wav"}) {
    writeFile(file.string(), dcWave(1000));
  }
  // A relative link target is resolved from the folder holding the link, so from SampleData
  // `../elsewhere` is the folder made beside it.
  fs::create_symlink("../elsewhere/real.wav", data / "linked.wav");
  fs::create_symlink("../elsewhere", data / "sub");
  // The unnamed stream closes at the end of this statement, so the list is on disk before the
  // folder is examined.
  std::ofstream(data / "samples.txt")
      << "../up.wav,Up,60\nlinked.wav,L,60\nsub/deep.wav,D,60\nplain.wav,P,60\n";
  const doctor::FolderReport report = doctor::examineFolder(data.string());
  std::vector<std::pair<int, std::string>> found;
  for (const Diagnostic& d : report.diagnostics) {
    if (d.code == "sample-outside-folder" || d.code == "sample-through-link")
      found.emplace_back(d.line, d.code);
  }
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "sample-outside-folder"}, {2, "sample-through-link"}, {3, "sample-through-link"}};
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace quintarello::test
