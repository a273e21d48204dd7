#include "platform/open_file.h"

#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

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

namespace {

std::int64_t nanoseconds(const FILETIME& time) {
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks) * 100;  // 100-nanosecond ticks
}

}  // namespace

bool fileIdentity(std::FILE* file, FileIdentity& identity) {
  if (file == nullptr || regularFileSize(file) < 0) return false;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity.modified = nanoseconds(info.ftLastWriteTime);
  identity.changed = nanoseconds(info.ftCreationTime);
  return true;
}

bool seekFile(std::FILE* file, std::int64_t offset) {
  if (file == nullptr || offset < 0) return false;
  return ::_fseeki64(file, offset, SEEK_SET) == 0;
}

// Holes are not asked for here: every byte counts as data, and a search reads what it walks.
std::int64_t nextDataOffset(std::FILE*, std::int64_t offset) {
  return offset;
}

}  // namespace quintarello::platform
