#include "platform/open_file.h"

#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace quintarello::platform {

std::int64_t regularFileSize(std::FILE* file) {
  struct _stat64 info {};
  if (file == nullptr || ::_fstat64(::_fileno(file), &info) != 0 ||
      (info.st_mode & _S_IFMT) != _S_IFREG) {
    return -1;
  }
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace quintarello::platform
