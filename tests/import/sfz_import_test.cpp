// An SFZ instrument through the importer's command line into a SampleData set that the
// doctor passes, and a malformed one that leaves nothing behind.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello::import {
namespace {

// The status keeps its -1 when the command could not be started, so a check for 0 fails then too.
struct CommandResult {
  int status = -1;
  std::string out;  ///< standard output and error
};

// Within single quotes the shell takes each character literally except the quote itself, which is
// written by closing, escaping and reopening: it's becomes 'it'\''s'. Temp paths and names with
// spaces thus reach the program as one argument.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Goes through the shell, so callers must quote paths with shellQuoted. Appending 2>&1 merges
// error messages into the text that the tests search. The pipe is read to its end before pclose,
// which waits for the command and yields its status.
CommandResult run(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A second of a sine at `hertz`, 16-bit, in the format given.
void writeSine(const std::string& path, double hertz, int format, int channels) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // ASSERT_NE returns from this function alone and needs it to return void; the calling test
  // carries on and is marked as failed.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> values;
  for (int i = 0; i < 44100; ++i) {
    const auto v = static_cast<float>(0.25 * std::sin(2 * 3.141592653589793 * hertz * i / 44100));
    // Frames are interleaved, so each channel gets the same value before the next frame begins.
    for (int c = 0; c < channels; ++c) values.push_back(v);
  }
  sf_writef_float(file, values.data(), 44100);
  sf_close(file);
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in the SFZ differ from those on disk in letter case and use a backslash, so the import
// succeeds only if lookup bridges both. The text also has CRLF line ends, a defined name and an
// opcode, cutoff, that other tests list as not carried; it must not turn the exit status into a
// failure.
TEST(SfzImport, AnSfzInstrumentBecomesASetTheDoctorPasses) {
  test::TempDir dir;
  writeSine(dir.file("Piano/Samples/C4.wav"), 261.6256, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1);
  writeSine(dir.file("Piano/Samples/A4 Wide.flac"), 440.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2);
  test::writeText(dir.file("Piano/Piano.sfz"),
                  "<control>\r\ndefault_path=samples\\\r\n#define $TOP 127\r\n"
                  "<global> ampeg_release=0.2\r\n"
                  "<group> loop_mode=loop_continuous loop_start=100 loop_end=44000\r\n"
                  "<region> sample=c4.WAV lokey=0 hikey=b4 pitch_keycenter=c4 cutoff=300\r\n"
                  "<region> sample=a4 wide.flac lokey=c5 hikey=$TOP pitch_keycenter=a4 "
                  "volume=-3\r\n");
  const std::string set = dir.file("SampleData");
  const CommandResult imported =
      run(shellQuoted(QUINTARELLO_IMPORT_PATH) + " -q " + shellQuoted(dir.file("Piano/Piano.sfz")) +
          " -o " + shellQuoted(set));
  ASSERT_EQ(imported.status, 0) << imported.out;
  const std::string programs = readText(set + "/programs.txt");
  EXPECT_NE(programs.find("Piano"), std::string::npos) << programs;
  // With c4 as 60, b4 is 71 and c5 is 72, so the two zones meet without a gap; $TOP stands for 127
  // in the second.
  EXPECT_NE(programs.find("S,0,71,"), std::string::npos) << programs;
  EXPECT_NE(programs.find("S,72,127,"), std::string::npos) << programs;

  const CommandResult doctor = run(shellQuoted(QUINTARELLO_DOCTOR_PATH) + " " + shellQuoted(set));
  EXPECT_EQ(doctor.status, 0) << doctor.out;
  EXPECT_NE(doctor.out.find("0 errors"), std::string::npos) << doctor.out;
}

// What an extended set says of the SFZ's regions: choke groups, pan, release, one-shots, the
// loop mode, and amp_velcurve_N as the set's velocity table.
TEST(SfzImport, GroupsPanReleaseOneShotsAndTheVelocityCurveReachTheExtendedSet) {
  // The bare <group> before the pad's region clears group, off_by and one_shot, so those reach the
  // two hat regions and not the pad, which sets its own loop mode.
  test::TempDir dir;
  writeSine(dir.file("hat.wav"), 3000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1);
  writeSine(dir.file("pad.wav"), 220.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1);
  test::writeText(dir.file("Kit.sfz"),
                  "<global> amp_velcurve_64=0.25 amp_velcurve_127=1\n"
                  "<group> group=1 off_by=1 loop_mode=one_shot\n"
                  "<region> sample=hat.wav key=42 pan=-40\n"
                  "<region> sample=hat.wav key=46 ampeg_release=1.5\n"
                  "<group>\n<region> sample=pad.wav lokey=60 hikey=72 pitch_keycenter=57 "
                  "loop_mode=loop_sustain loop_start=100 loop_end=40099\n");
  const std::string set = dir.file("SampleData");
  const CommandResult imported = run(shellQuoted(QUINTARELLO_IMPORT_PATH) + " -q " +
                                     shellQuoted(dir.file("Kit.sfz")) + " -o " + shellQuoted(set));
  ASSERT_EQ(imported.status, 0) << imported.out;
  const std::string programs = readText(set + "/programs.txt");
  EXPECT_NE(programs.find("S,42,42,"), std::string::npos) << programs;
  // The commas fence the names and values, so ",pan=-40," cannot match a longer number. The
  // one-shot entry has no closing comma and may therefore end its line.
  for (const char* attribute : {",pan=-40,", ",one-shot=1,group=1,off-by=1", ",release=1.5,"}) {
    EXPECT_NE(programs.find(attribute), std::string::npos) << attribute << "\n" << programs;
  }
  const std::string samples = readText(set + "/samples.txt");
  // The pad is the single region with a loop, and its loop_sustain is written as loop=2.
  EXPECT_NE(samples.find(",loop=2"), std::string::npos) << samples;
  const std::string extensions = readText(set + "/extensions.txt");
  // rfind with position 0 tests for a prefix: these two lines must open the file. The rate equals
  // that of the sines written above.
  EXPECT_EQ(extensions.rfind("extensions,1\nrate,44100\n", 0), 0u) << extensions;
  // The velocity 32 is not in the SFZ: it lies on the straight line from 0 at velocity 0 to 0.25
  // at 64, so 0.25 * 32 / 64 = 0.125.
  for (const char* line : {"velocity-curve,table\n", "velocity,32,0.125\n", "velocity,64,0.25\n",
                           "velocity,127,1\n"}) {
    EXPECT_NE(extensions.find(line), std::string::npos) << line << extensions;
  }
  const CommandResult doctor = run(shellQuoted(QUINTARELLO_DOCTOR_PATH) + " " + shellQuoted(set));
  EXPECT_EQ(doctor.status, 0) << doctor.out;
}

// The first region is good and the second is not, which shows that one malformed opcode rejects
// the whole instrument, unlike a missing sample.
TEST(SfzImport, AMalformedSfzIsOneMessageWithItsLineAndWritesNothing) {
  test::TempDir dir;
  writeSine(dir.file("C4.wav"), 261.6256, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1);
  test::writeText(dir.file("Bad.sfz"), "<region> sample=C4.wav\n<region> lokey=c9x\n");
  const std::string set = dir.file("SampleData");
  const CommandResult imported = run(shellQuoted(QUINTARELLO_IMPORT_PATH) + " -q " +
                                     shellQuoted(dir.file("Bad.sfz")) + " -o " + shellQuoted(set));
  // A nonzero status alone could also mean that the program did not start, so the message with
  // file and line is checked as well.
  EXPECT_NE(imported.status, 0);
  EXPECT_NE(imported.out.find("Bad.sfz:2: lokey=c9x is not valid"), std::string::npos)
      << imported.out;
  // Not even an empty set folder may remain after the failure.
  EXPECT_FALSE(std::filesystem::exists(set));
}

// A missing sample is a fault of its regions alone: the rest is imported, and the report says
// which file was left out and where it was named.
TEST(SfzImport, AMissingSampleLeavesOutItsRegionsAndTheReportSaysSo) {
  test::TempDir dir;
  writeSine(dir.file("C4.wav"), 261.6256, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1);
  test::writeText(dir.file("Gap.sfz"), "<region> sample=C4.wav\n<region> sample=gone.wav\n");
  const std::string set = dir.file("SampleData");
  // Run without the -q that the other imports here pass; the report is then looked for in the
  // output.
  const CommandResult imported = run(shellQuoted(QUINTARELLO_IMPORT_PATH) + " " +
                                     shellQuoted(dir.file("Gap.sfz")) + " -o " + shellQuoted(set));
  EXPECT_EQ(imported.status, 0) << imported.out;
  EXPECT_NE(imported.out.find("Gap.sfz:2: sample 'gone.wav' not found"), std::string::npos)
      << imported.out;
  // The set made from the remaining region must be complete in itself, with no trace of the absent
  // sample that the doctor would count as an error.
  const CommandResult doctor = run(shellQuoted(QUINTARELLO_DOCTOR_PATH) + " " + shellQuoted(set));
  EXPECT_EQ(doctor.status, 0) << doctor.out;
}

}  // namespace
}  // namespace quintarello::import
