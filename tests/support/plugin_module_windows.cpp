#include <windows.h>

#include "support/plugin_module.h"

namespace quintarello::test {

PluginModule::PluginModule(const std::string& path) {
  handle_ = reinterpret_cast<void*>(::LoadLibraryA(path.c_str()));
  if (handle_ == nullptr)
    error_ = "LoadLibraryA failed with error " + std::to_string(::GetLastError());
}

void PluginModule::unload() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

bool PluginModule::isLoaded(const std::string& path) {
  return ::GetModuleHandleA(path.c_str()) != nullptr;
}

void* PluginModule::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace quintarello::test
