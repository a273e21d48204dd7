#pragma once
// A plug-in module file loaded into this process for the lifetime of the object, the way a
// host loads it (dlopen or LoadLibraryA), with its exported names looked up as a host does.
// The system call lives in plugin_module_posix.cpp / plugin_module_windows.cpp.

#include <filesystem>
#include <string>

#include "vst/aeffect.h"

namespace quintarello::test {

/// Copies the module file `source` to `directory`/`fileName` (creating the directory and
/// replacing an older copy) and returns the copy's path: hosts find SampleData beside the
/// file they load, so tests load a copy placed beside their fixture.
std::filesystem::path copyModule(const std::filesystem::path& source,
                                 const std::filesystem::path& directory,
                                 const std::string& fileName);

class PluginModule {
 public:
  explicit PluginModule(const std::string& path);
  ~PluginModule() { unload(); }
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool isLoaded() const { return handle_ != nullptr; }
  /// Why loading failed; empty when it did not.
  const std::string& error() const { return error_; }

  /// The address exported under `name`, or null (also once unloaded).
  void* symbol(const char* name) const;

  using EntryPoint = vst::AEffect* (*)(vst::AudioMasterCallback);
  EntryPoint entryPoint(const char* name = "VSTPluginMain") const {
    return reinterpret_cast<EntryPoint>(symbol(name));
  }

  /// Drops this object's reference to the module, as a host does when it is done with it.
  void unload();

  /// Whether the process still holds the module file at `path`.
  static bool isLoaded(const std::string& path);

  /// The system's handle of the loaded module.
  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace quintarello::test
