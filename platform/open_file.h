#pragma once
// Facts about a file opened with std::fopen that the standard library tells only slowly
// (a seek to the end reads the file's last block on some C libraries).

#include <cstdint>
#include <cstdio>

namespace quintarello::platform {

/// The size in bytes of the regular file open as `file`; -1 when it is not a regular file
/// (a directory, a device, a pipe) or the system cannot tell. Leaves the file's position and
/// buffer alone.
std::int64_t regularFileSize(std::FILE* file);

}  // namespace quintarello::platform
