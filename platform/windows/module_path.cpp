#include "platform/module_path.h"

#include <windows.h>

#include <string>

#include "platform/windows/module_handle.h"

namespace quintarello::platform {

namespace {

// Longest path the system hands out (32767 characters and the terminating zero).
constexpr DWORD kLongestPath = 32768;

HMODULE ownModule() {
  if (HMODULE recorded = recordedModuleHandle()) return recorded;
  HMODULE found = nullptr;
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&ownModule), &found)) {
    return nullptr;
  }
  return found;
}

std::string moduleFileName(HMODULE module) {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A full buffer means the name was cut short: try again with room to spare.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= kLongestPath) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string moduleDirectory() {
  HMODULE module = ownModule();
  if (module == nullptr) return {};
  std::string path = moduleFileName(module);
  if (path.empty()) return {};
  std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return ".";
  return path.substr(0, separator);
}

bool isSpecialFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}

char pathSeparator() {
  return '\\';
}

std::string resolveDataFile(const std::string& directory, const std::string& relative,
                            DataFileMatch* match) {
  std::string path = directory + '\\' + relative;
  if (match != nullptr) {
    *match = DataFileMatch{};
    match->found = ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  return path;
}

}  // namespace quintarello::platform
