#pragma once
// A folder opened once for telling the identities of many files in it: on POSIX each look-up
// walks one name from the open folder rather than the whole path from the root.

#include <string>

#include "platform/open_file.h"

namespace quintarello::platform {

class DataFolder {
 public:
  /// Opens the folder at `path` (UTF-8); where it cannot be opened, or the system has no
  /// such handle, each look-up joins the path and the name instead.
  explicit DataFolder(std::string path);
  ~DataFolder();
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  /// fileIdentityAt of `relative` (no leading separator; separators the platform's) below the
  /// folder: the same answer for the same file, links followed.
  bool identityOf(const std::string& relative, FileIdentity& identity) const;

 private:
  std::string path_;
  int handle_ = -1;  ///< the open folder on POSIX; -1 for none
};

}  // namespace quintarello::platform
