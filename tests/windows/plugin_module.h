#pragma once
// A plug-in module file loaded into this process for the lifetime of the object, the way a
// host loads it (dlopen or LoadLibraryA), with its exported names looked up as a host does.

#include <string>

#include "vst/aeffect.h"

namespace quintarello::test {

class PluginModule {
 public:
  explicit PluginModule(const std::string& path);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool isLoaded() const { return handle_ != nullptr; }
  /// Why loading failed; empty when it did not.
  const std::string& error() const { return error_; }

  /// The address exported under `name`, or null.
  void* symbol(const char* name) const;

  using EntryPoint = vst::AEffect* (*)(vst::AudioMasterCallback);
  EntryPoint entryPoint(const char* name = "VSTPluginMain") const {
    return reinterpret_cast<EntryPoint>(symbol(name));
  }

  /// The system's handle of the loaded module.
  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace quintarello::test
