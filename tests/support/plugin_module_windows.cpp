/*
 * Implements the module object with the Win32 loader, turning each path into UTF-16 first. The
 * constructor takes one reference, and unload gives it back at most once because it then nulls the
 * handle.
 */
#include <windows.h>

#include <string>

#include "support/plugin_module.h"

namespace quintarello::test {

namespace {

// Paths are UTF-8, as the module keeps them; the system takes them as UTF-16.
std::wstring wide(const std::string& path) {
  // The first call only measures. With an explicit length no terminator is counted, and an empty
  // path or a failed conversion ends in an empty string.
  const int units =
      ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), out.data(),
                          units);
  }
  return out;
}

}  // namespace

PluginModule::PluginModule(const std::string& path) {
  handle_ = reinterpret_cast<void*>(::LoadLibraryW(wide(path).c_str()));
  if (handle_ == nullptr)
    error_ = "LoadLibraryW failed with error " + std::to_string(::GetLastError());
}

void PluginModule::unload() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

bool PluginModule::isLoaded(const std::string& path) {
  // Unlike LoadLibraryW this takes no reference, so there is nothing to free.
  return ::GetModuleHandleW(wide(path).c_str()) != nullptr;
}

void* PluginModule::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace quintarello::test
