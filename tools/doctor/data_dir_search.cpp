/*
 * Builds the ordered list of sample folders to try, and maps one path to the folder it stands for.
 * Apart from the folder beside the running binary, each candidate passes through dataDirOf, which
 * asks the disk what the path is and returns it unchanged when nothing fits. A listed folder need
 * not exist, so the caller has to test them in turn.
 */
#include "tools/doctor/data_dir_search.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/module_path.h"
#include "tools/module_folders.h"

namespace quintarello::doctor {

namespace {

#ifdef _WIN32
constexpr const char* kModuleFile = "Brevandor.dll";
#else
constexpr const char* kModuleFile = "Brevandor.so";
#endif

bool isFile(const std::string& path) {
  std::error_code error;
  // The error_code form makes an unreadable or absent path count as no file instead of throwing.
  return std::filesystem::is_regular_file(path, error);
}

std::string sampleDataBeside(const std::string& moduleDir) {
  return moduleDir + platform::pathSeparator() + "SampleData";
}

// The SampleData beside the module file `module` as the module itself finds it: beside the
// path, else beside the file it resolves to; the first when neither exists.
std::string sampleDataOfModule(const std::string& module) {
  const std::vector<std::string> dirs = platform::directoriesBeside(module);
  for (const std::string& dir : dirs) {
    if (platform::isDirectory(sampleDataBeside(dir))) return sampleDataBeside(dir);
  }
  // Returning a folder that does not exist lets the caller name the expected place in its message.
  return dirs.empty() ? module : sampleDataBeside(dirs.front());
}

}  // namespace

std::vector<std::string> defaultDataDirs() {
  std::vector<std::string> dirs;
  auto add = [&dirs](const std::string& dir) {
    // A repeated folder keeps its first, higher-priority place.
    for (const std::string& known : dirs) {
      if (known == dir) return;
    }
    dirs.push_back(dir);
  };
  const std::string own = platform::executablePath();
  if (!own.empty()) add(sampleDataBeside(std::filesystem::path(own).parent_path().string()));

  tools::ModuleFolderSettings settings;
  settings.executable = own;
  settings.buildToolDir = QUINTARELLO_DOCTOR_BUILD_DIR;
  settings.buildModuleDir = QUINTARELLO_BUILD_MODULE_DIR;
  settings.belowPrefix = QUINTARELLO_MODULE_BELOW_PREFIX;
  settings.absoluteDir = QUINTARELLO_MODULE_ABSOLUTE_DIR;
  // A folder the environment names goes before the usual places.
  if (const char* install = std::getenv("QUINTARELLO_INSTALL_DIR"); install && *install) {
    add(dataDirOf(install));
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    settings.home = home;
  for (const std::string& folder : tools::moduleFolders(settings)) add(dataDirOf(folder));
  return dirs;
}

std::string dataDirOf(const std::string& path) {
  const char separator = platform::pathSeparator();
  // Tested first, so a folder that holds the lists wins even if it also has a SampleData folder or
  // a module inside.
  if (isFile(path + separator + "samples.txt") || isFile(path + separator + "programs.txt")) {
    return path;
  }
  if (isFile(path)) return sampleDataOfModule(path);
  if (platform::isDirectory(sampleDataBeside(path))) return sampleDataBeside(path);
  const std::string module = path + separator + kModuleFile;
  if (isFile(module)) return sampleDataOfModule(module);
  return path;
}

}  // namespace quintarello::doctor
