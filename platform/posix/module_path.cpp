#include "platform/module_path.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/posix/file_status.h"

namespace quintarello::platform {

namespace {

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The entry of `directory` named `component`: the exact name when it exists, otherwise the
// first entry in directory order that matches ignoring the case of A to Z; empty if none.
std::string matchComponent(const std::string& directory, const std::string& component) {
  if (exists(directory + '/' + component)) return component;
  DIR* dir = ::opendir(directory.empty() ? "/" : directory.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    if (equalIgnoringAsciiCase(component, entry->d_name)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Windows drops the spaces and dots at the end of a name when it opens a file, so a list
// written there may name "piano.wav " for piano.wav. Names made only of dots stay ("..").
std::string withoutTrailingSpacesAndDots(const std::string& component) {
  std::size_t end = component.find_last_not_of(" .");
  if (end == std::string::npos) return component;
  return component.substr(0, end + 1);
}

}  // namespace

static std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string moduleDirectory() {
  const std::string path = modulePath();
  if (path.empty()) return {};
  return directoryOf(path);
}

std::string modulePath() {
  Dl_info info{};
  // Any address inside this module names the file it was loaded from, whatever it is called.
  if (::dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::string path = info.dli_fname;
  // For the main program the system gives the name it was started by, which has no
  // directory when it was found on the search path.
  if (path.find('/') == std::string::npos) {
    const std::string own = executablePath();
    if (!own.empty()) return own;
  }
  return path;
}

std::string executablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    if (path.size() >= 65536) return {};
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> directoriesBeside(const std::string& path) {
  if (path.empty()) return {};
  std::vector<std::string> directories{directoryOf(path)};
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return directories;
  std::string target = directoryOf(resolved);
  std::free(resolved);
  // The same directory reached by another spelling ("./x", "a/../x") is no second place.
  char* own = ::realpath(directories.front().c_str(), nullptr);
  const bool same = own != nullptr && target == own;
  std::free(own);
  if (!same) directories.push_back(std::move(target));
  return directories;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isSpecialFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

char pathSeparator() {
  return '/';
}

std::string resolveDataFile(const std::string& directory, const std::string& relative,
                            DataFileMatch* match, std::optional<FileIdentity>* identity) {
  if (identity != nullptr) identity->reset();
  std::string converted = relative;
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  if (match != nullptr) {
    *match = DataFileMatch{};
    match->backslashes = converted != relative;
  }
  std::string exact = directory + '/' + converted;
  struct stat info {};
  if (::stat(exact.c_str(), &info) == 0) {
    if (match != nullptr) match->found = true;
    FileIdentity found;
    if (identity != nullptr && identityOfFile(info, found)) *identity = found;
    return exact;
  }

  // Sample sets are written on Windows, where names ignore case: match each component.
  std::string resolved = directory;
  std::size_t start = 0;
  while (start <= converted.size()) {
    std::size_t end = converted.find('/', start);
    if (end == std::string::npos) end = converted.size();
    std::string component = converted.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    std::string found = matchComponent(resolved, component);
    bool trimmed = false;
    if (found.empty()) {
      found = matchComponent(resolved, withoutTrailingSpacesAndDots(component));
      trimmed = true;
    }
    if (found.empty()) return exact;
    if (match != nullptr) {
      if (trimmed) match->trailingSpacesOrDots = true;
      if (found != (trimmed ? withoutTrailingSpacesAndDots(component) : component)) {
        match->letterCase = true;
      }
    }
    resolved += '/' + found;
  }
  if (match != nullptr) match->found = true;
  FileIdentity found;
  if (identity != nullptr && fileIdentityAt(resolved, found)) *identity = found;
  return resolved;
}

}  // namespace quintarello::platform
