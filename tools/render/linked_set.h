#pragma once
// --sample-data: our instrument playing a set from anywhere, without a copy of the module. Our
// module, reached through a symbolic link, reads the SampleData beside the link (and our LV2
// plug-in the one in its bundle): so a temporary folder holds a link to the module (or, for a
// bundle, a link to each of its files) and a link named SampleData to the set, and the
// renderer loads the plug-in from there.

#include <string>

namespace quintarello::render {

class LinkedSet {
 public:
  /// `plugin` a VST 2.4 module file or an LV2 bundle folder, `sampleData` a folder. Throws
  /// std::runtime_error when either is not what it should be, or the links cannot be made.
  LinkedSet(const std::string& plugin, const std::string& sampleData);
  /// Removes the links and their folder, never what they lead to.
  ~LinkedSet();
  LinkedSet(const LinkedSet&) = delete;
  LinkedSet& operator=(const LinkedSet&) = delete;

  /// The plug-in as the renderer loads it: the link to the module, or the linked bundle.
  const std::string& pluginPath() const { return pluginPath_; }

 private:
  std::string folder_;
  std::string pluginPath_;
};

}  // namespace quintarello::render
