/*
 * Builds an ordered list of paths where an instrument may lie and picks the first that exists. The
 * folders come from tools::moduleFolders, which is given this executable's own path, directories
 * fixed at build time and the user's home.
 */
#include "tools/render/default_plugin.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tools/module_folders.h"

namespace quintarello::render {

std::string firstExisting(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    std::error_code error;
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing, so the search goes on.
    if (std::filesystem::exists(candidate, error)) return candidate;
  }
  return {};
}

std::vector<std::string> defaultPluginCandidates() {
  tools::ModuleFolderSettings settings;
  std::error_code error;
  settings.executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  settings.buildToolDir = QUINTARELLO_RENDER_BUILD_DIR;
  settings.buildModuleDir = QUINTARELLO_BUILD_MODULE_DIR;
  settings.belowPrefix = QUINTARELLO_MODULE_BELOW_PREFIX;
  settings.absoluteDir = QUINTARELLO_MODULE_ABSOLUTE_DIR;
  // Only an absolute HOME is taken; a relative one would depend on the current directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') settings.home = home;

  std::vector<std::string> candidates;
  if (*QUINTARELLO_MODULE_FILE_NAME != '\0') {
    for (const std::string& folder : tools::moduleFolders(settings)) {
      candidates.push_back((std::filesystem::path(folder) / QUINTARELLO_MODULE_FILE_NAME).string());
    }
  }
  if (*QUINTARELLO_FALLBACK_PLUGIN != '\0') candidates.push_back(QUINTARELLO_FALLBACK_PLUGIN);
  return candidates;
}

}  // namespace quintarello::render
