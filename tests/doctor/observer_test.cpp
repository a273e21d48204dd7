// Reading with an observer leaves the instrument's state exactly as reading without one.

#include <gtest/gtest.h>

#include <memory>

#include "doctor/doctor_fixtures.h"
#include "samples/load_observer.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

// Both objects sit behind pointers, so returning a Loaded by value leaves them at the addresses
// they were loaded at.
struct Loaded {
  std::unique_ptr<SampleLibrary> library = std::make_unique<SampleLibrary>();
  std::unique_ptr<ProgramBank> bank = std::make_unique<ProgramBank>();
  std::vector<std::string> messages;
};

// The sample list is read first because the program file is read against the library it fills. The
// capture covers both readers, and its messages are copied out before it ends. A null observer
// means reading without one.
Loaded load(const std::string& dataDir, LoadObserver* observer) {
  Loaded loaded;
  MessageCapture capture;
  loaded.library->loadSampleList(dataDir + "/samples.txt", dataDir, observer);
  loaded.bank->loadProgramFile((dataDir + "/programs.txt").c_str(), *loaded.library, observer);
  loaded.messages = capture.messages;
  return loaded;
}

class ObserverKeepsState : public ::testing::TestWithParam<DoctorFixture> {};

// Reads one folder twice, the second time with an observer, and compares the results field by
// field. The counts come first because a difference there would make the slot comparisons hard to
// interpret.
TEST_P(ObserverKeepsState, SameSamplesProgramsAndMessages) {
  TempDir dir;
  writeFixture(GetParam(), dir.path() / "SampleData");
  LoadObserver silent;  // every report is a no-op: only the readers' own work remains
  const Loaded plain = load(dir.file("SampleData"), nullptr);
  const Loaded observed = load(dir.file("SampleData"), &silent);

  ASSERT_EQ(plain.library->sampleCount, observed.library->sampleCount);
  // Goes over the whole slot container and not just the first sampleCount entries, so a change to
  // an unused slot would show as well.
  for (std::size_t slot = 0; slot < plain.library->samples.size(); ++slot) {
    const Sample& a = plain.library->samples[slot];
    const Sample& b = observed.library->samples[slot];
    ASSERT_EQ(a.fileName, b.fileName) << slot;
    ASSERT_EQ(a.name, b.name) << slot;
    // Exact equality is meant even for floating-point values: the same input takes the same
    // calculation twice, so no rounding difference is allowed.
    ASSERT_EQ(a.rootFrequency, b.rootFrequency) << slot;
    ASSERT_EQ(a.dataBytes, b.dataBytes) << slot;
    ASSERT_EQ(a.data(), b.data()) << slot;
    ASSERT_EQ(a.sampleRate, b.sampleRate) << slot;
    ASSERT_EQ(a.channels, b.channels) << slot;
    ASSERT_EQ(a.bitsPerSample, b.bitsPerSample) << slot;
    ASSERT_EQ(a.blockAlign, b.blockAlign) << slot;
  }
  for (std::size_t p = 0; p < plain.bank->programs.size(); ++p) {
    const Program& a = plain.bank->programs[p];
    const Program& b = observed.bank->programs[p];
    ASSERT_EQ(a.zones, b.zones) << p;
    ASSERT_EQ(a.volume, b.volume) << p;
    ASSERT_EQ(a.bendRange, b.bendRange) << p;
    // Compares the characters up to the terminator; a plain equality check on character arrays
    // would compare their addresses.
    ASSERT_STREQ(a.name, b.name) << p;
  }
  // Messages are compared in order and in full, so an observer may neither silence nor repeat what
  // the user is shown.
  EXPECT_EQ(plain.messages, observed.messages);
}

INSTANTIATE_TEST_SUITE_P(Doctor, ObserverKeepsState, ::testing::ValuesIn(doctorFixtures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quintarello::test
