#include "samples/riff_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/module_path.h"
#include "platform/open_file.h"

namespace quintarello {

namespace {
constexpr std::uint32_t kRiffId = fourCc("RIFF");
constexpr std::uint64_t kHeaderBytes = 8;
constexpr std::uint64_t kFormTypeBytes = 4;

std::uint32_t littleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
}  // namespace

RiffFile::~RiffFile() {
  close();
}

std::int32_t RiffFile::open(const char* path) {
  if (file_ != nullptr) return kRiffCannotOpen;
  if (path == nullptr || path[0] == '\0') return kRiffFileNotFound;
  if (platform::isSpecialFile(path)) return kRiffCannotOpen;
  errno = 0;
  std::FILE* file = platform::openForReading(path);
  if (file == nullptr) return errno == ENOENT ? kRiffFileNotFound : kRiffCannotOpen;
  // The chunk headers come in with one small read; a buffer this small makes the C library
  // read the data chunk straight into the caller's buffer, in one piece.
  std::setvbuf(file, buffer_, _IOFBF, sizeof buffer_);
  // Every bound below is checked against the size, so a file whose size cannot be told is
  // refused, not read unbounded. Seeks take 64-bit offsets on every system, so a file over
  // 2 GiB reads alike on Windows and Linux.
  const std::int64_t size = platform::regularFileSize(file);
  if (size < 0) {
    std::fclose(file);
    return kRiffCannotOpen;
  }
  file_ = file;
  size_ = static_cast<std::uint64_t>(size);
  position_ = 0;
  return 0;
}

std::uint64_t RiffFile::chunkEnd(std::uint64_t dataOffset, std::uint32_t size) {
  return dataOffset + size + (size & 1u);
}

bool RiffFile::seekTo(std::uint64_t position) {
  if (file_ == nullptr || position > size_) return false;
  // Already there (the common step past a format chunk read whole): a seek would cost a
  // system call for nothing.
  if (position == position_) return true;
  if (!platform::seekFile(file_, static_cast<std::int64_t>(position))) return false;
  position_ = position;
  return true;
}

bool RiffFile::readHeader(std::uint32_t& id, std::uint32_t& size) {
  unsigned char header[kHeaderBytes];
  if (read(header, sizeof header) != static_cast<std::int64_t>(sizeof header)) return false;
  id = littleEndian32(header);
  size = littleEndian32(header + 4);
  return true;
}

std::int32_t RiffFile::descendIntoForm(RiffChunk& form) {
  if (file_ == nullptr) return kRiffChunkNotFound;
  for (;;) {
    const std::uint64_t start = position_;
    if (start + kHeaderBytes + kFormTypeBytes > size_) return kRiffChunkNotFound;
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    if (!readHeader(id, size)) return kRiffChunkNotFound;
    if (id == kRiffId) {
      unsigned char type[kFormTypeBytes];
      if (read(type, sizeof type) != static_cast<std::int64_t>(sizeof type)) {
        return kRiffChunkNotFound;
      }
      if (littleEndian32(type) == form.formType) {
        form.id = kRiffId;
        form.size = size;
        form.dataOffset = start + kHeaderBytes;
        return 0;
      }
    }
    const std::uint64_t next = chunkEnd(start + kHeaderBytes, size);
    if (!seekTo(next)) return kRiffChunkNotFound;
  }
}

std::int32_t RiffFile::descendIntoChunk(RiffChunk& chunk, const RiffChunk& parent) {
  if (file_ == nullptr) return kRiffChunkNotFound;
  // A parent cut short by the end of the file still holds what the file has of it.
  const std::uint64_t parentEnd = std::min(parent.dataOffset + parent.size, size_);
  if (position_ < parent.dataOffset) return kRiffChunkNotFound;
  for (;;) {
    const std::uint64_t start = position_;
    if (start + kHeaderBytes > parentEnd) return kRiffChunkNotFound;
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    if (!readHeader(id, size)) return kRiffChunkNotFound;
    if (id == chunk.id) {
      chunk.size = size;
      chunk.dataOffset = start + kHeaderBytes;
      return 0;
    }
    const std::uint64_t next = chunkEnd(start + kHeaderBytes, size);
    if (next > parentEnd || !seekTo(next)) return kRiffChunkNotFound;
  }
}

std::int32_t RiffFile::ascend(const RiffChunk& chunk) {
  if (file_ == nullptr) return kRiffCannotSeek;
  const std::uint64_t end = chunkEnd(chunk.dataOffset, chunk.size);
  if (end > size_) {
    seekTo(size_);
    return kRiffCannotSeek;
  }
  return seekTo(end) ? 0 : kRiffCannotSeek;
}

std::int64_t RiffFile::read(void* buffer, std::size_t count) {
  if (file_ == nullptr) return -1;
  if (count == 0) return 0;
  count = std::min<std::size_t>(count, std::numeric_limits<std::int64_t>::max());
  const std::size_t got = std::fread(buffer, 1, count, file_);
  position_ += got;
  if (got == 0 && std::ferror(file_)) return -1;
  return static_cast<std::int64_t>(got);
}

std::int32_t RiffFile::close() {
  if (file_ == nullptr) return 0;
  const int result = std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
  position_ = 0;
  return result == 0 ? 0 : kRiffCannotClose;
}

}  // namespace quintarello
