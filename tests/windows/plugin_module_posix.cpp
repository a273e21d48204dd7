/*
 * Loads with every symbol resolved at once and kept local to the module; a failed load leaves a
 * null handle, which lookup and destructor both check.
 */
#include <dlfcn.h>

#include "plugin_module.h"

namespace quintarello::test {

PluginModule::PluginModule(const std::string& path) {
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    error_ = reason != nullptr ? reason : "dlopen failed";
  }
}

PluginModule::~PluginModule() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* PluginModule::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace quintarello::test
