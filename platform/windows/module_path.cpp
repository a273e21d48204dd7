/*
 * Finds the path of the module this code is linked into, or of the running executable, and looks
 * up files and folders by path. A module handle from ownModule becomes UTF-8 text in
 * moduleFileName, and directoryOf then cuts off the file name. Lookups by attributes go through
 * attributesOf, where a path that cannot be queried counts as absent. Failures come back as empty
 * results or false.
 */
#include "platform/module_path.h"

#include <windows.h>

#include <string>

#include "platform/windows/module_handle.h"
#include "platform/windows/wide_text.h"

namespace quintarello::platform {

namespace {

// Longest path the system hands out (32767 characters and the terminating zero).
constexpr DWORD kLongestPath = 32768;

HMODULE ownModule() {
  if (HMODULE recorded = recordedModuleHandle()) return recorded;
  HMODULE found = nullptr;
  // Looks the module up by an address inside it; the reference count stays unchanged, so there is
  // nothing to release.
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ownModule), &found)) {
    return nullptr;
  }
  return found;
}

// The wide-character call: the narrow one gives '?' for every character outside the active
// code page, and a path that names no file.
std::string moduleFileName(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A full buffer means the name was cut short: try again with room to spare.
    if (length < path.size()) return toUtf8(path.data(), length);
    // The buffer doubles from 260, so the last attempt has 33280 places, past the longest path.
    if (path.size() >= kLongestPath) return {};
    path.resize(path.size() * 2);
  }
}

// Gives "C:\Plug" for "C:\Plug\a.dll", and "." for a bare file name or an empty path.
std::string directoryOf(const std::string& path) {
  std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return ".";
  return path.substr(0, separator);
}

DWORD attributesOf(const std::string& path) {
  const std::wstring wide = toWide(path);
  if (wide.empty()) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(wide.c_str());
}

}  // namespace

std::string modulePath() {
  HMODULE module = ownModule();
  // A null handle would make moduleFileName return the executable's path instead.
  if (module == nullptr) return {};
  return moduleFileName(module);
}

std::string moduleDirectory() {
  std::string path = modulePath();
  if (path.empty()) return {};
  return directoryOf(path);
}

std::string executablePath() {
  return moduleFileName(nullptr);
}

std::vector<std::string> directoriesBeside(const std::string& path) {
  // Without this, directoryOf would turn an unknown path into the current folder.
  if (path.empty()) return {};
  return {directoryOf(path)};
}

bool isDirectory(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isSpecialFile(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, so a missing path would otherwise pass the mask.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}

char pathSeparator() {
  return '\\';
}

std::string resolveDataFile(const std::string& directory, const std::string& relative,
                            DataFileMatch* match, std::optional<FileIdentity>* identity) {
  std::string path = directory + '\\' + relative;
  if (match != nullptr) {
    *match = DataFileMatch{};
    match->found = attributesOf(path) != INVALID_FILE_ATTRIBUTES;
  }
  // Independent of `match`: a directory is found there, yet has no identity here.
  if (identity != nullptr) {
    FileIdentity found;
    *identity = fileIdentityAt(path, found) ? std::optional<FileIdentity>(found) : std::nullopt;
  }
  return path;
}

}  // namespace quintarello::platform
