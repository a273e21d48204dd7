#include "platform/open_file.h"

#include <sys/stat.h>

namespace quintarello::platform {

std::int64_t regularFileSize(std::FILE* file) {
  struct stat info {};
  if (file == nullptr || ::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace quintarello::platform
