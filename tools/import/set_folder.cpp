/*
 * Flushes files and folders to the disk with fsync, and hands an old folder's group and permission
 * bits on to a new one, entry by entry. A set's files go out before the folder that names them,
 * and the first failure ends the walk with its reason.
 */
#include "tools/import/set_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quintarello::import {

namespace fs = std::filesystem;

namespace {

bool syncPath(const fs::path& path, int flags, std::string& reason) {
  const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
  // The reason is taken from errno before the close, which could overwrite it.
  if (descriptor < 0 || ::fsync(descriptor) != 0) {
    reason = std::strerror(errno);
    if (descriptor >= 0) ::close(descriptor);
    return false;
  }
  ::close(descriptor);
  return true;
}

void keepMode(const fs::path& old, const fs::path& made) {
  struct stat was {};
  struct stat is {};
  // An entry with no namesake in the old set, or one of another type, keeps its own mode.
  if (::lstat(old.c_str(), &was) != 0 || ::lstat(made.c_str(), &is) != 0 ||
      (was.st_mode & S_IFMT) != (is.st_mode & S_IFMT)) {
    return;
  }
  // The group goes before the mode, since changing it can clear the set-group-ID bit that the
  // chmod restores.
  if (was.st_gid != is.st_gid && ::lchown(made.c_str(), static_cast<uid_t>(-1), was.st_gid) != 0) {
    // Not a group of this user's: the new one keeps the user's own.
  }
  ::chmod(made.c_str(), was.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID));
}

}  // namespace

bool syncFile(const fs::path& path, std::string& reason) {
  return syncPath(path, O_RDONLY, reason);
}

bool syncFolder(const fs::path& folder, std::string& reason) {
  return syncPath(folder, O_RDONLY | O_DIRECTORY, reason);
}

bool syncSetFolder(const fs::path& folder, std::string& reason) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error) && !syncPath(it->path(), O_RDONLY, reason)) return false;
  }
  if (error) {
    reason = error.message();
    return false;
  }
  return syncFolder(folder, reason);
}

void keepModesOf(const fs::path& old, const fs::path& made) {
  std::error_code error;
  for (fs::directory_iterator it(made, error), end; !error && it != end; it.increment(error)) {
    keepMode(old / it->path().filename(), it->path());
  }
  keepMode(old, made);
}

}  // namespace quintarello::import
