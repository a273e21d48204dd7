#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tools/output/replace_file.h"

namespace quintarello::output {

void replaceFile(const std::string& from, const std::string& to, std::error_code& error) {
  error.clear();
  // Only a regular file is swapped: a rename replaces a symbolic link itself and refuses a
  // directory, where a swap would move the directory to `from`.
  struct stat target {};
  if (::lstat(to.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
      ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    // `from` now names the old file. The new one is in place whatever happens to it: this
    // directory has just let both names change, and a removal that fails leaves a stray file,
    // not a wrong one.
    ::unlink(from.c_str());
    return;
  }
  // No such file, or no swap where the kernel or the file system lacks it (EINVAL, ENOSYS,
  // EXDEV, ...): a rename does all of it, and reports what goes wrong.
  std::filesystem::rename(from, to, error);
}

}  // namespace quintarello::output
