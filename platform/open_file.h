#pragma once
// Opening the data files, and facts about an open file that the standard library tells only
// slowly (a seek to the end reads the file's last block on some C libraries) or not at all
// beyond 2 GiB (its offsets are a long, 32 bits on Windows).

#include <cstdint>
#include <cstdio>
#include <string>

namespace quintarello::platform {

/// Opens the file at `path` (UTF-8) for reading in binary mode, as std::fopen(path, "rb")
/// does, errno included; on Windows through the wide-character call, so that a path outside
/// the active code page opens. Null when it cannot be opened.
std::FILE* openForReading(const std::string& path);

/// The size in bytes of the regular file open as `file`; -1 when it is not a regular file
/// (a directory, a device, a pipe) or the system cannot tell. Leaves the file's position and
/// buffer alone.
std::int64_t regularFileSize(std::FILE* file);

/// What tells one file from another, and one version of a file from the next.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;  ///< inode number, or the file index on Windows
  std::uint64_t size = 0;
  std::int64_t modified = 0;  ///< last write, in nanoseconds
  std::int64_t changed = 0;   ///< last status change (creation on Windows), in nanoseconds

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// The identity of the regular file open as `file`; false (and `identity` unspecified) when
/// it is not one or the system cannot tell.
bool fileIdentity(std::FILE* file, FileIdentity& identity);
/// The identity of the regular file at `path` (UTF-8, links followed), without opening it for
/// reading where the system can tell it so: the same answer fileIdentity gives once the file is
/// open. False when nothing is there, it is no regular file or the system cannot tell.
bool fileIdentityAt(const std::string& path, FileIdentity& identity);
/// Moves `file` to byte `offset` from its start, with 64-bit offsets on every system. False
/// when the system refuses.
bool seekFile(std::FILE* file, std::int64_t offset);

/// A position at or after `offset` before which the file open as `file` holds only a hole
/// (bytes the system reports as never written, which read as zeros): `offset` itself when
/// data may start there or the system cannot tell, INT64_MAX when only holes follow. Asks the
/// system without reading; the file's position and buffer are left as they were.
std::int64_t nextDataOffset(std::FILE* file, std::int64_t offset);

}  // namespace quintarello::platform
