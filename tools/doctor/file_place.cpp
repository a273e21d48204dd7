/*
 * Compares a sample's path with its data folder as text, then walks the steps between them on disk
 * to the first symbolic link.
 */
#include <filesystem>
#include <system_error>

#include "tools/doctor/folder_checks.h"

namespace quintarello::doctor {

FilePlace placeOf(const std::string& dataDir, const std::string& path) {
  namespace fs = std::filesystem;
  FilePlace place;
  const fs::path folder = fs::path(dataDir).lexically_normal();
  const fs::path relative = fs::path(path).lexically_normal().lexically_relative(folder);
  // Empty when no relative path exists, as between an absolute and a relative one.
  if (relative.empty() || *relative.begin() == "..") {
    place.outside = true;
    return place;
  }
  std::error_code error;
  fs::path step = folder;
  for (const fs::path& part : relative) {
    step /= part;
    // A step that cannot be examined counts as no link.
    if (!fs::is_symlink(fs::symlink_status(step, error))) continue;
    place.link = step.string();
    place.linkTarget = fs::read_symlink(step, error).string();
    break;
  }
  return place;
}

}  // namespace quintarello::doctor
