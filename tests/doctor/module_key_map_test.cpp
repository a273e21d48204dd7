// The doctor's key map of every program is what the built module plays: the module is loaded
// beside each fixture folder, and for every program and key the level it renders names the
// slot it played (each fixture file holds a constant level of its own).

#include <gtest/gtest.h>

#include <cmath>

#include "doctor/doctor_fixtures.h"
#include "plugin/module_host.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

constexpr int kFrames = 4;

// The slot the doctor names for `key` of `program`: its key map where it shows the program,
// slot 0 for the programs it reports as "Default" with no zones.
int doctorSlot(const doctor::FolderReport& report, int program, int key) {
  for (const doctor::ProgramReport& shown : report.programs) {
    if (shown.index == program) return shown.keyMap[static_cast<std::size_t>(key)];
  }
  return 0;
}

// What a voice of the slot's sample at velocity 127, volume 1 and expression 1 gives on its
// first frame: the sample's first value on the 16-bit scale.
float expectedLevel(const doctor::FolderReport& report, int slot) {
  const Sample& sample = report.library->samples[static_cast<std::size_t>(slot)];
  return static_cast<float>(sample.getFrame(0, 0) / 32768.0);
}

// The value of the largest magnitude in the left channel.
float strongest(const Block& block) {
  float value = 0.0f;
  for (float v : block.left) {
    if (std::fabs(v) > std::fabs(value)) value = v;
  }
  return value;
}

class ModuleKeyMap : public ::testing::TestWithParam<DoctorFixture> {};

TEST_P(ModuleKeyMap, DoctorNamesTheSampleEachKeyPlays) {
  TempDir dir;
  writeFixture(GetParam(), dir.path() / "SampleData");
  const doctor::FolderReport report = doctor::examineFolder(dir.file("SampleData"));
  // An extended set's keys play by velocity and pan, which the key map does not show.
  if (report.library->extensions.enabled) GTEST_SKIP() << "an extended set";

  StderrCapture quiet;  // the module's own load messages
  LoadedModule module(dir.path());
  vst::AEffect* effect = module.create();
  quiet.finish();
  ASSERT_NE(effect, nullptr);

  int mismatches = 0;
  for (int program = 0; program < kProgramCount; ++program) {
    dispatch(effect, vst::effSetProgram, 0, program);
    // Program volumes differ (some are 0): play every program at unity.
    effect->setParameter(effect, 0, 1.0f);
    renderBlock(effect, {midiEvent(0, 0xB0, 11, 127)}, 1);
    for (int key = 0; key < kKeyCount; ++key) {
      const Block block = renderBlock(effect, {midiEvent(0, 0x90, key, 127)}, kFrames);
      renderBlock(effect, {midiEvent(0, 0xB0, 120, 0)}, 1);
      const int slot = doctorSlot(report, program, key);
      const float expected = expectedLevel(report, slot);
      const float played = strongest(block);
      if (std::fabs(played - expected) > 1e-6f && ++mismatches <= 10) {
        ADD_FAILURE() << "program " << program << " key " << key << ": the doctor names slot "
                      << slot << " (level " << expected << "), the module plays level " << played;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  dispatch(effect, vst::effClose);
}

INSTANTIATE_TEST_SUITE_P(Doctor, ModuleKeyMap, ::testing::ValuesIn(doctorFixtures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quintarello::test
