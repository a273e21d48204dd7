/*
 * Implements the module object with dlopen: the constructor takes one reference, and unload gives
 * it back at most once because it then nulls the handle.
 */
#include <dlfcn.h>

#include "support/plugin_module.h"

namespace quintarello::test {

PluginModule::PluginModule(const std::string& path) {
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    error_ = reason != nullptr ? reason : "dlopen failed";
  }
}

void PluginModule::unload() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

bool PluginModule::isLoaded(const std::string& path) {
  // RTLD_NOLOAD loads nothing, but a hit still counts as a reference, hence the dlclose.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

void* PluginModule::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace quintarello::test
