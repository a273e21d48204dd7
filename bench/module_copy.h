#pragma once
// A copy of the built module loaded as a host loads it: copied beside a SampleData folder
// (the module reads the one beside itself), opened with dlopen, instruments created through
// the exported VSTPluginMain and closed with effClose.

#include <filesystem>

#include "vst/aeffect.h"

namespace quintarello::bench {

/// The module this tree built (passed in by the build), or the one QUINTARELLO_BENCH_MODULE
/// names.
std::filesystem::path builtModulePath();

class ModuleCopy {
 public:
  /// Copies the built module into `directory` and loads the copy; throws std::runtime_error
  /// when it cannot be loaded or has no entry point.
  explicit ModuleCopy(const std::filesystem::path& directory);
  ~ModuleCopy();
  ModuleCopy(const ModuleCopy&) = delete;
  ModuleCopy& operator=(const ModuleCopy&) = delete;

  /// One instrument, as a host creates it while scanning (version answer 2400); null when
  /// the module gave none.
  vst::AEffect* create() const;
  /// effClose: the instrument is gone afterwards.
  static void close(vst::AEffect* effect);

 private:
  void* handle_ = nullptr;
  vst::AEffect* (*entry_)(vst::AudioMasterCallback) = nullptr;
};

}  // namespace quintarello::bench
