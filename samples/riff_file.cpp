#include "samples/riff_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

bool isZero(const unsigned char* header) {
  std::uint64_t word = 0;
  std::memcpy(&word, header, sizeof word);
  return word == 0;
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
  blockStart_ = 0;
  blockBytes_ = 0;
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

bool RiffFile::fill(std::uint64_t position, std::uint64_t bytes) {
  blockBytes_ = 0;
  if (position > size_ || size_ - position < bytes || !seekTo(position)) return false;
  bytes = std::min<std::uint64_t>(bytes, kBlockBytes);
  const std::int64_t got = read(block_, static_cast<std::size_t>(bytes));
  blockStart_ = position;
  blockBytes_ = got > 0 ? static_cast<std::uint64_t>(got) : 0;
  return got == static_cast<std::int64_t>(bytes);
}

std::int64_t RiffFile::walk(const Search& search, std::uint32_t& size) {
  const std::uint64_t need = search.form ? kHeaderBytes + kFormTypeBytes : kHeaderBytes;
  // A canonical file's headers fit the first small read; a walk that goes on reads more at
  // once, so that a long one costs a system call per block, not per chunk.
  std::uint64_t want = 512;
  std::uint64_t position = position_;
  for (;;) {
    if (position + need > search.end) return -1;
    if (position < blockStart_ || position + need > blockStart_ + blockBytes_) {
      // Past the first read, ask whether a hole lies ahead: its zeros are chunks of id 0
      // and size 0, each stepped past 8 bytes on, so a run of them ends, 8 bytes at a time,
      // where the data starts (or at the end). A search for id 0 would stop at the first.
      if (want > 512 && search.id != 0) {
        const std::int64_t data =
            platform::nextDataOffset(file_, static_cast<std::int64_t>(position));
        const std::uint64_t holeEnd =
            std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(data, 0)), search.end);
        if (holeEnd >= position + kHeaderBytes) {
          position += (holeEnd - position) / kHeaderBytes * kHeaderBytes;
          continue;
        }
      }
      const std::uint64_t bytes = std::max(need, std::min(want, size_ - position));
      if (!fill(position, bytes)) return -1;
      want = std::min<std::uint64_t>(want * 8, kBlockBytes);
    }
    const unsigned char* header = block_ + (position - blockStart_);
    const std::uint32_t id = littleEndian32(header);
    size = littleEndian32(header + 4);
    if (id == search.id && (!search.form || littleEndian32(header + 8) == search.formType)) {
      const auto found = static_cast<std::int64_t>(position);
      return seekTo(position + need) ? found : -1;
    }
    if (id == 0 && size == 0) {
      // A run of empty chunks (zeros) inside the block, stepped over at once.
      const unsigned char* const blockEnd = block_ + blockBytes_;
      const unsigned char* next = header + kHeaderBytes;
      while (next + kHeaderBytes <= blockEnd && isZero(next)) next += kHeaderBytes;
      position += static_cast<std::uint64_t>(next - header);
      continue;
    }
    position = chunkEnd(position + kHeaderBytes, size);
    if (position > search.end) return -1;
  }
}

std::int32_t RiffFile::descendIntoForm(RiffChunk& form) {
  if (file_ == nullptr) return kRiffChunkNotFound;
  Search search;
  search.id = kRiffId;
  search.formType = form.formType;
  search.form = true;
  search.end = size_;
  std::uint32_t size = 0;
  const std::int64_t start = walk(search, size);
  if (start < 0) return kRiffChunkNotFound;
  form.id = kRiffId;
  form.size = size;
  form.dataOffset = static_cast<std::uint64_t>(start) + kHeaderBytes;
  return 0;
}

std::int32_t RiffFile::descendIntoChunk(RiffChunk& chunk, const RiffChunk& parent) {
  if (file_ == nullptr) return kRiffChunkNotFound;
  if (position_ < parent.dataOffset) return kRiffChunkNotFound;
  Search search;
  search.id = chunk.id;
  // A parent cut short by the end of the file still holds what the file has of it.
  search.end = std::min(parent.dataOffset + parent.size, size_);
  std::uint32_t size = 0;
  const std::int64_t start = walk(search, size);
  if (start < 0) return kRiffChunkNotFound;
  chunk.size = size;
  chunk.dataOffset = static_cast<std::uint64_t>(start) + kHeaderBytes;
  return 0;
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
  blockStart_ = 0;
  blockBytes_ = 0;
  return result == 0 ? 0 : kRiffCannotClose;
}

}  // namespace quintarello
