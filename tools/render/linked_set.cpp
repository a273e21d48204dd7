/*
 * Builds a temporary folder of symbolic links in which a plug-in appears together with a chosen
 * sample folder under the name SampleData, leaving the plug-in's own folder untouched. The links
 * last as long as the object, so pluginPath_ must not be used after it is gone.
 */
#include "tools/render/linked_set.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace quintarello::render {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSampleData = "SampleData";

// Links need absolute targets: a relative one would be resolved from the temporary folder.
// canonical also fails for a path that does not exist, before anything is created.
fs::path absoluteOf(const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error) throw std::runtime_error(path + ": " + error.message());
  return resolved;
}

void link(const fs::path& target, const fs::path& name) {
  std::error_code error;
  fs::create_symlink(target, name, error);
  if (error) throw std::runtime_error("cannot link " + name.string() + ": " + error.message());
}

}  // namespace

LinkedSet::LinkedSet(const std::string& plugin, const std::string& sampleData) {
  const fs::path set = absoluteOf(sampleData);
  if (!fs::is_directory(set)) throw std::runtime_error(sampleData + ": not a folder");
  const fs::path module = absoluteOf(plugin);
  std::string pattern = (fs::temp_directory_path() / "quintarello-linked.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("a temporary folder for --sample-data: ") +
                             std::strerror(errno));
  }
  folder_ = pattern;
  // A constructor that throws gets no destructor call, so the folder has to be removed here.
  try {
    if (fs::is_directory(module)) {
      // An LV2 bundle keeps its name, which is how the renderer knows it for one.
      const fs::path bundle = fs::path(folder_) / module.filename();
      fs::create_directory(bundle);
      for (const fs::directory_entry& item : fs::directory_iterator(module)) {
        // Left out so that the name is free for the link to the chosen set.
        if (item.path().filename() == kSampleData) continue;
        link(item.path(), bundle / item.path().filename());
      }
      link(set, bundle / kSampleData);
      pluginPath_ = bundle.string();
    } else {
      // Named after the path as given, not the resolved one, so a plug-in reached through a link
      // keeps the link's name.
      const fs::path name = fs::path(folder_) / fs::path(plugin).filename();
      link(module, name);
      link(set, fs::path(folder_) / kSampleData);
      pluginPath_ = name.string();
    }
  } catch (...) {
    std::error_code error;
    fs::remove_all(folder_, error);
    throw;
  }
}

LinkedSet::~LinkedSet() {
  // remove_all takes links away without following them.
  std::error_code error;
  fs::remove_all(folder_, error);
}

}  // namespace quintarello::render
