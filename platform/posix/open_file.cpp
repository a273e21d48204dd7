/*
 * Answers questions about data files from stat, fstat and lseek, so none of their contents are
 * read. The identity by path and the identity by open stream both go through identityOfFile, which
 * lets the two be compared with ==. Of the functions given a stream, only seekFile leaves its
 * position changed.
 */
#include "platform/open_file.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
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
  // Negative offsets are refused first, so the unsigned comparison holds; with a 32-bit off_t, 3
  // GiB is refused here rather than cut short by the cast.
  if (file == nullptr || offset < 0 ||
      static_cast<std::uint64_t>(offset) >
          static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return false;
  }
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t nextDataOffset(std::FILE* file, std::int64_t offset) {
#if defined(SEEK_DATA)
  if (file == nullptr || offset < 0) return offset;
  const int descriptor = ::fileno(file);
  const int savedErrno = errno;
  // The query moves the descriptor's offset, which the C library's buffer relies on: put it
  // back where it was.
  const off_t here = ::lseek(descriptor, 0, SEEK_CUR);
  if (here < 0) {
    errno = savedErrno;
    return offset;
  }
  std::int64_t result = offset;
  const off_t data = ::lseek(descriptor, static_cast<off_t>(offset), SEEK_DATA);
  // With a hole from 0 to 1 MiB, offset 4096 gives 1048576; inside data, lseek returns 4096 itself
  // and the result stays.
  if (data > static_cast<off_t>(offset)) {
    result = static_cast<std::int64_t>(data);
  } else if (data < 0 && errno == ENXIO) {
    // ENXIO means no data from the offset to the end of the file, or an offset past it; other
    // errors keep the offset, so the caller assumes data.
    result = std::numeric_limits<std::int64_t>::max();
  }
  ::lseek(descriptor, here, SEEK_SET);
  errno = savedErrno;
  return result;
#else
  (void)file;
  return offset;
#endif
}

}  // namespace quintarello::platform
