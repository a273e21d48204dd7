#pragma once
// A minimal host for the built module: it copies Brevandor.so where a test wants it (beside a
// SampleData fixture, under another name, ...), loads it with dlopen, creates instruments
// through the exported entry point and records every call the module makes back.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/midi_event.h"
#include "support/plugin_module.h"
#include "vst/aeffect.h"

namespace quintarello::test {

/// The module built by this tree (passed in by the build).
std::filesystem::path builtModulePath();

struct HostCall {
  vst::AEffect* effect;
  std::int32_t opcode;
  std::int32_t index;
  std::intptr_t value;
  void* ptr;
  float opt;
};

/// Every call of `recordingHost` since the last clear, in order. The interface gives the
/// callback no context pointer, so the record is process-wide.
std::vector<HostCall>& hostCalls();
/// What `recordingHost` answers to audioMasterVersion (2400 unless a test changes it).
extern std::intptr_t hostVersionAnswer;
/// Records the call; answers hostVersionAnswer to audioMasterVersion, 1 to
/// audioMasterWantMidi and 0 to everything else.
std::intptr_t recordingHost(vst::AEffect* effect, std::int32_t opcode, std::int32_t index,
                            std::intptr_t value, void* ptr, float opt);

class LoadedModule {
 public:
  /// Copies the built module to `directory`/`fileName` and loads that copy.
  explicit LoadedModule(const std::filesystem::path& directory,
                        const std::string& fileName = "Brevandor.so");
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  /// The entry point looked up by `name` ("VSTPluginMain" or "main"); null when missing.
  void* symbol(const char* name) const;
  /// Calls VSTPluginMain with `host`.
  vst::AEffect* create(vst::AudioMasterCallback host = &recordingHost) const;

  const std::filesystem::path& path() const { return path_; }
  /// Drops this loader's reference (dlclose), as a host does when it is done with the module.
  void unload() { module_.unload(); }
  /// Whether the process still holds the module file at `path`.
  static bool isLoaded(const std::filesystem::path& path) {
    return PluginModule::isLoaded(path.string());
  }

 private:
  std::filesystem::path path_;
  PluginModule module_;
};

/// Catches what this process writes to standard error (file descriptor 2) while it lives;
/// the module's messages go there and nowhere a test could hook into from outside.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  /// Stops capturing (once) and returns everything written since construction.
  std::string finish();

 private:
  int savedFd_ = -1;
  int readFd_ = -1;
  bool finished_ = false;
  std::string text_;
};

/// Dispatcher call through the record, as a host makes it.
std::intptr_t dispatch(vst::AEffect* effect, std::int32_t opcode, std::int32_t index = 0,
                       std::intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

/// Hands `events` to the instrument (effProcessEvents) and renders `frames` frames of both
/// channels, returned as {left, right}.
struct Block {
  std::vector<float> left;
  std::vector<float> right;
};
Block renderBlock(vst::AEffect* effect, const std::vector<vst::VstMidiEvent>& events,
                  std::int32_t frames);

/// The largest absolute value of both channels.
float peak(const Block& block);

}  // namespace quintarello::test
