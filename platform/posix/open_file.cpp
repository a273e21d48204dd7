#include "platform/open_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <limits>

#include "platform/posix/file_status.h"

namespace quintarello::platform {

std::FILE* openForReading(const std::string& path) {
  return std::fopen(path.c_str(), "rb");
}

std::int64_t regularFileSize(std::FILE* file) {
  struct stat info {};
  if (file == nullptr || ::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool fileIdentity(std::FILE* file, FileIdentity& identity) {
  struct stat info {};
  return file != nullptr && ::fstat(::fileno(file), &info) == 0 && identityOfFile(info, identity);
}

bool fileIdentityAt(const std::string& path, FileIdentity& identity) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && identityOfFile(info, identity);
}

bool seekFile(std::FILE* file, std::int64_t offset) {
  if (file == nullptr || offset < 0 ||
      static_cast<std::uint64_t>(offset) >
          static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return false;
  }
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace quintarello::platform
