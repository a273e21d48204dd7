#pragma once
// Where the command-line tools look for the installed instrument: the folders that may hold
// Brevandor and its SampleData, in the order the tools try them. Shared by the renderer
// (which loads the module) and the doctor (which reads the SampleData).

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quintarello::tools {

/// What a tool knows of the layout: its own file, and what the build told it.
struct ModuleFolderSettings {
  std::string executable;      ///< the running tool, links resolved; empty when unknown
  std::string buildToolDir;    ///< the tool's folder in the build tree
  std::string buildModuleDir;  ///< the module's folder in the build tree; empty for none
  std::string belowPrefix;     ///< the module's folder below an install prefix
  std::string absoluteDir;     ///< a module folder named at configure time; empty for none
  std::string home;            ///< the user's home folder; empty when unknown
};

namespace detail {

inline bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

inline void addOnce(std::vector<std::string>& folders, const std::filesystem::path& folder) {
  const std::string text = folder.lexically_normal().string();
  for (const std::string& known : folders) {
    if (known == text) return;
  }
  folders.push_back(text);
}

}  // namespace detail

/// The folders, in order: the module's build folder when the tool runs from its build folder
/// (and only then: an installed tool never looks into a build tree); the module's folder
/// below the tool's own prefix (the folder above its bin), which is ~/.vst/Quintarello for
/// the prefix ~/.local; the folder named at configure time; the user's ~/.vst/Quintarello and
/// ~/.vst; /usr/lib/vst/Quintarello, /usr/lib/vst, /usr/local/lib/vst/Quintarello and
/// /usr/local/lib/vst, the folders Linux hosts search. No folder twice.
inline std::vector<std::string> moduleFolders(const ModuleFolderSettings& settings) {
  namespace fs = std::filesystem;
  std::vector<std::string> folders;
  const fs::path own = fs::path(settings.executable).parent_path();
  if (!settings.executable.empty() && !settings.buildModuleDir.empty() &&
      detail::sameFolder(own, settings.buildToolDir)) {
    detail::addOnce(folders, settings.buildModuleDir);
  }
  if (!settings.executable.empty() && own.filename() == "bin") {
    const fs::path prefix = own.parent_path();
    if (!settings.home.empty() && detail::sameFolder(prefix, fs::path(settings.home) / ".local")) {
      detail::addOnce(folders, fs::path(settings.home) / ".vst" / "Quintarello");
    }
    if (!settings.belowPrefix.empty()) detail::addOnce(folders, prefix / settings.belowPrefix);
  }
  if (!settings.absoluteDir.empty()) detail::addOnce(folders, settings.absoluteDir);
  if (!settings.home.empty()) {
    detail::addOnce(folders, fs::path(settings.home) / ".vst" / "Quintarello");
    detail::addOnce(folders, fs::path(settings.home) / ".vst");
  }
  for (const char* system : {"/usr/lib/vst", "/usr/local/lib/vst"}) {
    detail::addOnce(folders, fs::path(system) / "Quintarello");
    detail::addOnce(folders, system);
  }
  return folders;
}

}  // namespace quintarello::tools
