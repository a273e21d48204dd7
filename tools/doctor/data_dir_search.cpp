#include "tools/doctor/data_dir_search.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/module_path.h"

namespace quintarello::doctor {

namespace {

bool isDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

bool isFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::string sampleDataBeside(const std::string& moduleDir) {
  return moduleDir + platform::pathSeparator() + "SampleData";
}

}  // namespace

std::vector<std::string> defaultDataDirs() {
  std::vector<std::string> dirs;
  const std::string own = platform::moduleDirectory();
  if (!own.empty()) dirs.push_back(sampleDataBeside(own));
#ifdef QUINTARELLO_PLUGIN_BUILD_DIR
  dirs.push_back(sampleDataBeside(QUINTARELLO_PLUGIN_BUILD_DIR));
#endif
  if (const char* install = std::getenv("QUINTARELLO_INSTALL_DIR"); install && *install) {
    dirs.push_back(sampleDataBeside(install));
  }
#ifdef QUINTARELLO_INSTALLED_MODULE_DIR
  dirs.push_back(sampleDataBeside(QUINTARELLO_INSTALLED_MODULE_DIR));
#endif
  return dirs;
}

std::string dataDirOf(const std::string& dir) {
  const char separator = platform::pathSeparator();
  if (isFile(dir + separator + "samples.txt") || isFile(dir + separator + "programs.txt")) {
    return dir;
  }
  if (isDirectory(sampleDataBeside(dir))) return sampleDataBeside(dir);
  return dir;
}

}  // namespace quintarello::doctor
