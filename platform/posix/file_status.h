#pragma once
// A file's identity from what stat or fstat told of it, for the calls that have the status
// already.

#include <sys/stat.h>

#include "platform/open_file.h"

namespace quintarello::platform {

/// False (and `identity` unspecified) when `info` is not a regular file's.
inline bool identityOfFile(const struct stat& info, FileIdentity& identity) {
  if (!S_ISREG(info.st_mode)) return false;
  constexpr std::int64_t kNanoseconds = 1000000000;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.file = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNanoseconds + info.st_mtim.tv_nsec;
  identity.changed =
      static_cast<std::int64_t>(info.st_ctim.tv_sec) * kNanoseconds + info.st_ctim.tv_nsec;
  return true;
}

}  // namespace quintarello::platform
