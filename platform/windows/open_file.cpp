#include "platform/open_file.h"

#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#include "platform/windows/wide_text.h"

namespace quintarello::platform {

std::FILE* openForReading(const std::string& path) {
  const std::wstring wide = toWide(path);
  if (wide.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return ::_wfopen(wide.c_str(), L"rb");
}

std::int64_t regularFileSize(std::FILE* file) {
  struct _stat64 info {};
  if (file == nullptr || ::_fstat64(::_fileno(file), &info) != 0 ||
      (info.st_mode & _S_IFMT) != _S_IFREG) {
    return -1;
  }
  return static_cast<std::int64_t>(info.st_size);
}

bool seekFile(std::FILE* file, std::int64_t offset) {
  if (file == nullptr || offset < 0) return false;
  return ::_fseeki64(file, offset, SEEK_SET) == 0;
}

}  // namespace quintarello::platform
