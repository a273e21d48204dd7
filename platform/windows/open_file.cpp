/*
 * Opens files by UTF-8 path and tells size, position and identity. Identity can be taken from an
 * open stream or from a path; both ways accept only regular files and fill the record through
 * identityOf, so their results can be compared. On failure the caller's identity is left
 * untouched.
 */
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
    // No system call has run yet, so errno is set here to read like a missing file.
    errno = ENOENT;
    return nullptr;
  }
  return ::_wfopen(wide.c_str(), L"rb");
}

// Returns -1 for a null stream, a failed query or anything but a regular file; an empty file gives
// 0.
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

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32: halves 1
  // and 2 give 4294967298.
  identity.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity.modified = nanoseconds(info.ftLastWriteTime);
  // `changed` holds the creation time here, so a write in place shows in `modified` or `size`
  // instead.
  identity.changed = nanoseconds(info.ftCreationTime);
  return identity;
}

}  // namespace

bool fileIdentity(std::FILE* file, FileIdentity& identity) {
  if (file == nullptr || regularFileSize(file) < 0) return false;
  // The handle still belongs to the stream, so it is not closed here, unlike the one
  // fileIdentityAt opens.
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return false;
  identity = identityOf(info);
  return true;
}

bool fileIdentityAt(const std::string& path, FileIdentity& identity) {
  // Windows tells a file's index only through a handle: one that may read nothing but the
  // attributes, and lets others write, rename or delete the file meanwhile.
  const std::wstring wide = toWide(path);
  if (wide.empty()) return false;
  const HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  // The order matters: `info` is examined only once the query has filled it. The result is kept in
  // a flag so that the handle is closed on success and failure alike.
  const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                       ::GetFileInformationByHandle(handle, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  ::CloseHandle(handle);
  if (!regular) return false;
  identity = identityOf(info);
  return true;
}

bool seekFile(std::FILE* file, std::int64_t offset) {
  // Offsets count from the start of the file, so a negative one is refused before the stream is
  // touched.
  if (file == nullptr || offset < 0) return false;
  return ::_fseeki64(file, offset, SEEK_SET) == 0;
}

// Holes are not asked for here: every byte counts as data, and a search reads what it walks.
std::int64_t nextDataOffset(std::FILE*, std::int64_t offset) {
  return offset;
}

}  // namespace quintarello::platform
