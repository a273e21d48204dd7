#pragma once
// A small read-only file layer for RIFF files over std::FILE, portable to every system: open,
// find the top-level RIFF form of a given type, find a sub-chunk inside its parent, read bytes,
// step past a chunk (and its pad byte), close. It does what the WAV reader needs from the
// Windows multimedia file calls, with their result codes, and no more.
//
// Every chunk header a search reads must lie inside the file and inside the parent chunk, so a
// size field, however large, can never move the position outside the file. A found chunk may
// state more data than the file holds (a file cut short); its size is reported as stated and
// reads simply stop at the end of the file.
//
// A search reads the headers it walks in blocks, and steps over a stretch the system reports
// as a hole (it reads as zeros: chunks of id 0 and size 0) in one step, so that its cost
// follows the bytes that hold data, not the count of empty chunks a sparse file can claim.

#include <cstdint>
#include <cstdio>

#include "platform/open_file.h"

namespace quintarello {

/// Result codes; 0 is success. The values are those of the Windows multimedia file I/O
/// (MMIOERR_FILENOTFOUND and its family), so callers on either system see the same numbers.
inline constexpr std::int32_t kRiffFileNotFound = 257;  ///< empty path, or no such file
inline constexpr std::int32_t kRiffCannotOpen = 259;    ///< the system refused the open
inline constexpr std::int32_t kRiffCannotClose = 260;   ///< the close reported an error
inline constexpr std::int32_t kRiffCannotRead = 261;    ///< fewer bytes than asked for
inline constexpr std::int32_t kRiffCannotSeek = 263;    ///< a position outside the file
inline constexpr std::int32_t kRiffChunkNotFound =
    265;  ///< the end of the file or parent came first

/// Four-character code as it is stored in the file, first character in the lowest byte.
constexpr std::uint32_t fourCc(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

/// One chunk as a search found it (the fields of the platform's MMCKINFO). The caller sets
/// what is searched for (`id`, or `formType` for a RIFF form); a search that fails leaves the
/// record as the caller set it.
struct RiffChunk {
  std::uint32_t id = 0;          ///< chunk identifier ("RIFF" for a form)
  std::uint32_t size = 0;        ///< data size as the header states it (a form's includes its type)
  std::uint32_t formType = 0;    ///< form type of a RIFF form ("WAVE")
  std::uint64_t dataOffset = 0;  ///< file position of the chunk's first data byte
  std::uint32_t flags = 0;       ///< unused by this reader; kept for the record's shape
};

class RiffFile {
 public:
  RiffFile() = default;
  /// Closes a file that is still open.
  ~RiffFile();
  RiffFile(const RiffFile&) = delete;
  RiffFile& operator=(const RiffFile&) = delete;

  /// Opens `path` for reading, positioned at its first byte. 0, or kRiffFileNotFound (empty
  /// or missing), kRiffCannotOpen (open already, or refused: no access, a path the system
  /// cannot take, a file whose size cannot be told, or no regular file at all: a directory,
  /// a named pipe or a device, which could block or never end).
  std::int32_t open(const char* path);
  bool isOpen() const { return file_ != nullptr; }

  /// Searches on from the current position, among top-level chunks, for a "RIFF" form of
  /// type `form.formType`. On success fills `form` (size, dataOffset just past the form
  /// type), leaves the position at the form's first sub-chunk and gives 0; otherwise
  /// kRiffChunkNotFound.
  std::int32_t descendIntoForm(RiffChunk& form);

  /// Searches on from the current position for a sub-chunk `chunk.id` of `parent` (whose
  /// data must have been entered by an earlier search). On success fills `chunk`, leaves the
  /// position at its first data byte and gives 0; otherwise kRiffChunkNotFound.
  std::int32_t descendIntoChunk(RiffChunk& chunk, const RiffChunk& parent);

  /// Moves to the end of `chunk`'s data, past its pad byte when its size is odd. 0, or
  /// kRiffCannotSeek when that end lies beyond the file (the position is then the file's end).
  std::int32_t ascend(const RiffChunk& chunk);

  /// Reads up to `count` bytes at the current position: the number read (fewer at the end of
  /// the file), or -1 on a read error or when no file is open.
  std::int64_t read(void* buffer, std::size_t count);

  /// The open file's identity (platform::fileIdentity); false when none is open or the
  /// system cannot tell.
  bool identity(platform::FileIdentity& identity) const {
    return file_ != nullptr && platform::fileIdentity(file_, identity);
  }

  /// Bytes from the current position to the end of the file; 0 when no file is open.
  std::uint64_t remaining() const { return file_ != nullptr ? size_ - position_ : 0; }

  /// 0 when no file was open or it closed cleanly, otherwise kRiffCannotClose. The file is
  /// closed either way.
  std::int32_t close();

 private:
  /// What a search looks for among the chunks from the current position up to `end`.
  struct Search {
    std::uint32_t id = 0;        ///< chunk id wanted
    std::uint32_t formType = 0;  ///< for a form search (id "RIFF"), the form type wanted
    bool form = false;           ///< a form search: the match needs its type to match too
    std::uint64_t end = 0;       ///< no header may end past this position
  };
  /// Walks chunk headers from the current position for `search`. On a match leaves the
  /// position at the chunk's first data byte (a form's first sub-chunk) and gives the
  /// header's position; -1 when the end came first or a read failed.
  std::int64_t walk(const Search& search, std::uint32_t& size);
  /// Makes [position, position + bytes) readable in block_; false at the end of the file
  /// or on a read error.
  bool fill(std::uint64_t position, std::uint64_t bytes);
  bool seekTo(std::uint64_t position);
  static std::uint64_t chunkEnd(std::uint64_t dataOffset, std::uint32_t size);

  /// Headers walked by a search come in blocks of this size (one system call each); held
  /// in the object, so that opening a file needs no memory from the heap.
  static constexpr std::size_t kBlockBytes = 4096;
  unsigned char block_[kBlockBytes] = {};
  std::uint64_t blockStart_ = 0;
  std::uint64_t blockBytes_ = 0;  ///< valid bytes in block_ from blockStart_

  /// Stream buffer: a canonical WAV file's headers, and then some, fit (kept below the size
  /// from which a C library reads large requests in whole buffer blocks).
  char buffer_[120] = {};
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace quintarello
