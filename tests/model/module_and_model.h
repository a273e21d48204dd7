#pragma once
// The built module, loaded through its entry point from a copy beside a SampleData folder, and
// the model reading the same folder, driven by the same calls; every rendered frame and every
// parameter read back is compared bit for bit.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model_effect.h"
#include "support/plugin_module.h"
#include "vst/aeffect.h"

namespace quintarello::test {

/// A host's event list built by the test; the host scribbles over it once handed over (as a
/// host that reuses its list for the next block does), so an instrument that reads it later
/// plays something else.
class HostEvents {
 public:
  HostEvents& midi(std::int32_t frame, int status, int data1, int data2);
  std::size_t size() const { return events_.size(); }
  vst::VstEvents* list();
  void scribble();

 private:
  std::vector<vst::VstMidiEvent> events_;
  std::vector<std::uint8_t> storage_;
};

/// The module file loaded once, beside `directory`/SampleData.
class LoadedModule {
 public:
  explicit LoadedModule(const std::filesystem::path& directory);
  vst::AEffect* create();
  bool ok() const { return module_ != nullptr && module_->isLoaded(); }
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<PluginModule> module_;
  std::string error_;
};

class ModuleAndModel {
 public:
  ModuleAndModel(LoadedModule& module, const std::filesystem::path& dataDirectory);
  ~ModuleAndModel();
  ModuleAndModel(const ModuleAndModel&) = delete;
  ModuleAndModel& operator=(const ModuleAndModel&) = delete;

  void setParameter(std::int32_t index, float value);
  void setProgram(std::intptr_t program);
  /// Hands the list to both, then scribbles over it.
  void processEvents(HostEvents& events);
  /// Renders a block with both. Empty when they agree, else what differs first.
  std::string render(std::int32_t frames);
  /// Empty when both read back the same parameters and program, else what differs.
  std::string sameAnswers();

  vst::AEffect* module() { return module_; }
  model::InstrumentModel& model() { return model_.model(); }
  std::int64_t framesRendered() const { return frames_; }

 private:
  vst::AEffect* module_;
  model::ModelEffect model_;
  std::vector<float> moduleOut_[2];
  std::vector<float> modelOut_[2];
  std::int64_t frames_ = 0;
};

}  // namespace quintarello::test
