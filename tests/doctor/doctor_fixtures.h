#pragma once
// SampleData fixture folders, one per kind of problem the doctor explains, each with the
// diagnostics it must give. Every WAV file holds a constant level that names it, so a test can
// tell from a rendered frame which file a key plays.

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixture_writer.h"
#include "tools/doctor/folder_report.h"

namespace quintarello::test {

/// One expected diagnostic. `contains`, when set, must be part of its message.
struct ExpectedDiagnostic {
  doctor::Severity severity;
  std::string code;
  std::string file;
  int line;
  std::string contains = {};
};

struct DoctorFixture {
  std::string name;
  /// Files below SampleData by relative name, written byte for byte.
  std::map<std::string, Bytes> files;
  /// Every diagnostic but the "sample-unused" notes, in any order.
  std::vector<ExpectedDiagnostic> expected;
  int exitStatus;
  /// How many messages the module would show its user.
  int userMessages = 0;
};

/// A 16-bit mono file at `rate` whose every frame holds `level`.
Bytes dcWave(std::int16_t level, std::uint32_t rate = 44100, int frames = 256);

std::vector<DoctorFixture> doctorFixtures();

/// Test names and failure messages show a fixture by its name.
inline void PrintTo(const DoctorFixture& fixture, std::ostream* out) {
  *out << fixture.name;
}

/// Writes the fixture's files into `dataDir` (created).
void writeFixture(const DoctorFixture& fixture, const std::filesystem::path& dataDir);

}  // namespace quintarello::test
