#pragma once
// The files a batch reads for every song (the plug-in, the files of the set beside it), looked
// at once for the whole batch: each song's output is then compared with them by identity
// rather than by a look at each of them again (a set holds a thousand files and more).

#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/output/output_target.h"

namespace quintarello::render {

class KnownInputs {
 public:
  /// Notes the device and inode of each of `paths` that exists now.
  explicit KnownInputs(const std::vector<std::string>& paths);

  /// Throws output::OutputRefused, worded as output::chooseOutput words it, when `target`
  /// (as chooseOutput chose it) would write one of these files.
  void refuseIfOneOf(const output::OutputTarget& target) const;

 private:
  struct File {
    dev_t device;
    ino_t inode;
    std::string path;
  };
  std::vector<File> files_;  // by device, then inode
};

}  // namespace quintarello::render
