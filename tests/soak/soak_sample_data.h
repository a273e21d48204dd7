#pragma once
// The SampleData the soak plays: every layout the renderer has a kernel for (16-bit and 8-bit,
// mono and stereo, and a depth read as 8-bit data), samples from one frame to several seconds
// long, a list entry whose file is missing, and programs that map them in ranges of keys with
// their own volumes and bend ranges.

#include <filesystem>

namespace quintarello::test {

/// The programs the file defines; the others keep their defaults (every key on slot 0).
inline constexpr int kSoakPrograms = 6;

/// Writes `directory`/SampleData (the same bytes on every call).
void writeSoakSampleData(const std::filesystem::path& directory);

}  // namespace quintarello::test
