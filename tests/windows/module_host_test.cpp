// Brevandor.dll as a Windows host meets it: copied into folders of its own, loaded with
// LoadLibraryW and driven through its exported entry point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "golden_render.h"
#include "support/fixture_writer.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

#ifndef QUINTARELLO_BUILT_MODULE
#error "QUINTARELLO_BUILT_MODULE must name the built module file"
#endif

namespace quintarello::test {
namespace {

namespace fs = std::filesystem;

std::string copyModule(const fs::path& directory, const std::string& fileName) {
  return quintarello::test::copyModule(QUINTARELLO_BUILT_MODULE, directory, fileName).string();
}

std::string programName(vst::AEffect* effect, int index) {
  char name[vst::kVstMaxProgNameLen + 1] = {};
  effect->dispatcher(effect, vst::effGetProgramNameIndexed, index, 0, name, 0.0f);
  return name;
}

struct Closer {
  void operator()(vst::AEffect* effect) const {
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
  }
};
using Instrument = std::unique_ptr<vst::AEffect, Closer>;

Instrument create(const PluginModule& module) {
  PluginModule::EntryPoint entry = module.entryPoint();
  return Instrument(entry != nullptr ? entry(&goldenHostCallback) : nullptr);
}

TEST(WindowsModule, ExportsBothEntryNamesForOneFunction) {
  TempDir directory;
  PluginModule module(copyModule(directory.path(), "Brevandor.dll"));
  ASSERT_TRUE(module.isLoaded()) << module.error();
  ASSERT_NE(module.symbol("VSTPluginMain"), nullptr);
  EXPECT_EQ(module.symbol("main"), module.symbol("VSTPluginMain"));
}

TEST(WindowsModule, InstrumentReadsTheSampleDataBesideTheModuleAndPlays) {
  TempDir directory;
  writeGoldenSampleData(directory.path().string());
  PluginModule module(copyModule(directory.path(), "Brevandor.dll"));
  ASSERT_TRUE(module.isLoaded()) << module.error();
  Instrument effect = create(module);
  ASSERT_NE(effect, nullptr);

  EXPECT_EQ(effect->magic, vst::kEffectMagic);
  EXPECT_EQ(effect->numPrograms, 129);
  EXPECT_EQ(effect->numParams, 2);
  EXPECT_EQ(effect->numInputs, 0);
  EXPECT_EQ(effect->numOutputs, 2);
  EXPECT_EQ(effect->flags, vst::effFlagsCanReplacing | vst::effFlagsIsSynth);
  EXPECT_EQ(effect->uniqueID, vst::fourCharCode('Q', 'Z', '0', '2'));
  EXPECT_EQ(programName(effect.get(), 0), kGoldenProgramName);
  EXPECT_EQ(programName(effect.get(), 1), "Golden Pad");

  const std::vector<float> output = renderGoldenScript(effect.get());
  float peak = 0.0f;
  for (float sample : output) peak = std::max(peak, std::abs(sample));
  EXPECT_GT(peak, 0.01f);
}

// Users rename plug-in files and keep several copies, each with its own SampleData: every
// copy, loaded at the same time as the others, reads the folder beside its own file.
TEST(WindowsModule, EveryCopyReadsTheSampleDataBesideItsOwnFile) {
  TempDir root;
  struct Copy {
    std::string folder;
    std::string fileName;
    std::string program;
  };
  const Copy copies[] = {
      {"first", "Brevandor.dll", "First Copy"},
      {"renamed", "Renamed Sampler.dll", "Renamed Copy"},
      {"second", "Brevandor.dll", "Second Copy"},
  };
  std::vector<std::unique_ptr<PluginModule>> modules;
  std::vector<Instrument> instruments;
  for (const Copy& copy : copies) {
    const fs::path folder = root.path() / copy.folder;
    writeGoldenSampleData(folder.string());
    writeText((folder / "SampleData" / "programs.txt").string(),
              "Program\nP,1,2," + copy.program + "\nS,0,127,tone16.wav\nEnd\n");
    modules.push_back(std::make_unique<PluginModule>(copyModule(folder, copy.fileName)));
    ASSERT_TRUE(modules.back()->isLoaded()) << copy.folder << ": " << modules.back()->error();
    instruments.push_back(create(*modules.back()));
    ASSERT_NE(instruments.back(), nullptr) << copy.folder;
  }
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    EXPECT_EQ(programName(instruments[i].get(), 0), copies[i].program) << copies[i].folder;
  }
  instruments.clear();
}

// A folder of 240 characters: the module's own path still fits the 260 places of old Windows
// buffers, the paths of its data files do not. (Wine loads no module from a longer path.)
TEST(WindowsModule, ModuleInALongFolderPathFindsItsSampleData) {
  TempDir root;
  fs::path folder = root.path();
  constexpr std::size_t kLength = 240;
  ASSERT_LT(folder.string().size(), kLength - 20);
  while (folder.string().size() < kLength) {
    const std::size_t missing = kLength - folder.string().size() - 1;
    folder /= std::string(std::min<std::size_t>(missing, 60), 'L');
  }
  ASSERT_EQ(folder.string().size(), kLength);
  writeGoldenSampleData(folder.string());
  PluginModule module(copyModule(folder, "Brevandor.dll"));
  ASSERT_TRUE(module.isLoaded()) << module.error();
  Instrument effect = create(module);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(programName(effect.get(), 0), kGoldenProgramName);
}

// A folder whose name is in no single-byte code page ("Zoë-音" below a user's folder): the
// module finds its own path, and opens the sample list, the WAV files and the program file,
// through the wide-character calls.
TEST(WindowsModule, ModuleInAFolderNamedOutsideTheCodePageFindsItsSampleData) {
  TempDir root;
  writeGoldenSampleData((root.path() / "plain").string());
  const fs::path folder = root.path() / fs::path(u8"Zo\u00EB-\u97F3");
  fs::rename(root.path() / "plain", folder);
  fs::copy_file(QUINTARELLO_BUILT_MODULE, folder / "Brevandor.dll");
  const std::u8string utf8 = (folder / "Brevandor.dll").u8string();
  PluginModule module(std::string(utf8.begin(), utf8.end()));
  ASSERT_TRUE(module.isLoaded()) << module.error();
  Instrument effect = create(module);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(programName(effect.get(), 0), kGoldenProgramName);
  float peak = 0.0f;
  for (float sample : renderGoldenScript(effect.get())) peak = std::max(peak, std::abs(sample));
  EXPECT_GT(peak, 0.01f);
}

TEST(WindowsModule, HostAnsweringVersionZeroGetsNoInstrumentAndNoFurtherCall) {
  TempDir directory;
  PluginModule module(copyModule(directory.path(), "Brevandor.dll"));
  ASSERT_TRUE(module.isLoaded()) << module.error();
  static int calls;
  calls = 0;
  auto refusingHost = [](vst::AEffect*, std::int32_t, std::int32_t, std::intptr_t, void*,
                         float) -> std::intptr_t {
    ++calls;
    return 0;
  };
  EXPECT_EQ(module.entryPoint()(refusingHost), nullptr);
  EXPECT_EQ(calls, 1);
}

// Relies on headless Wine: without a display MessageBoxA returns -1 at once. On real Windows
// this test would wait for the program file's failure message to be dismissed. The message
// text itself is checked in-process through the user-message sink.
TEST(WindowsModule, WithoutSampleDataTheInstrumentIsStillMadeAndPlaysSilence) {
  TempDir directory;
  PluginModule module(copyModule(directory.path(), "Brevandor.dll"));
  ASSERT_TRUE(module.isLoaded()) << module.error();
  Instrument effect = create(module);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(programName(effect.get(), 0), "Default");
  EXPECT_EQ(programName(effect.get(), 128), "Default");
  for (float sample : renderGoldenScript(effect.get())) ASSERT_EQ(sample, 0.0f);
}

}  // namespace
}  // namespace quintarello::test
