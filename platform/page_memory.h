#pragma once
// Memory for large buffers that are written whole as soon as they are made (sample data read
// from a file). Where the system can, every page is provided up front in one step, rather
// than one page fault at a time as the buffer is first written: on a virtual machine a fault
// costs microseconds, and a sample set holds thousands of pages.

#include <cstddef>

namespace quintarello::platform {

/// Buffers of at least this many bytes come from allocatePages.
inline constexpr std::size_t kPageMemoryThreshold = 64 * 1024;

/// `bytes` (> 0) of writable memory aligned for any type, or null when there is none.
void* allocatePages(std::size_t bytes) noexcept;
/// `bytes` (> 0) of writable memory for one large block that is filled at once (the data of a
/// whole sample set): where the system has them, in transparent huge pages, which one fault
/// provides 2 MiB at a time and the processor reaches through few page-table entries; every
/// page provided before the first write. Null when there is none. Given back with
/// releasePages(memory, bytes), counted by pageMemoryInUse.
void* allocateBlockPages(std::size_t bytes) noexcept;
/// Gives back memory from allocatePages(bytes) or allocateBlockPages(bytes), with the same
/// `bytes`.
void releasePages(void* memory, std::size_t bytes) noexcept;
/// Bytes handed out by allocatePages and not yet given back, in the whole process.
std::size_t pageMemoryInUse() noexcept;

}  // namespace quintarello::platform
