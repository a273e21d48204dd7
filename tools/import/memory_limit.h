#pragma once
// The memory an import may take for the audio it holds: the decoded source samples, which stay
// until the set is written, and the waves being made. Each part is counted before it is
// allocated, so that too large an input stops with a message rather than exhausting the
// machine.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quintarello::import {

/// The default of --max-memory: fits a small machine beside other work, and holds the decoded
/// samples of FluidR3_GM (about 280 MB) three times over.
inline constexpr std::uint64_t kDefaultMaxMemory = 1'000'000'000;

/// The decoded bytes taken so far against the limit. Used by one thread at a time.
struct MemoryLimit {
  std::uint64_t limit = kDefaultMaxMemory;
  std::uint64_t used = 0;

  /// Counts `bytes` when they fit in what is left; false, counting nothing, otherwise.
  bool take(std::uint64_t bytes) {
    if (bytes > limit - used) return false;
    used += bytes;
    return true;
  }
  void give(std::uint64_t bytes) { used -= bytes < used ? bytes : used; }
};

/// "1.5 GB", "300 MB": bytes for a message, in the units --max-memory takes.
inline std::string bytesText(std::uint64_t bytes) {
  char text[32];
  if (bytes >= 1'000'000'000)
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  else
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

/// The end of a message for what does not fit: "more than the 1.0 GB of memory the import may
/// use (--max-memory)".
inline std::string pastMemoryLimit(const MemoryLimit& memory) {
  return "more than the " + bytesText(memory.limit) +
         " of memory the import may use (--max-memory)";
}

/// Reserves room for `count` floats in the empty `frames` when it fits; false otherwise.
inline bool reserveWithin(std::vector<float>& frames, std::uint64_t count, MemoryLimit& memory) {
  if (!memory.take(count * sizeof(float))) return false;
  frames.reserve(static_cast<std::size_t>(count));
  return true;
}

/// Appends `count` values to `frames` (whose capacity is counted in `memory` already), growing
/// it by half at a time. While the vector moves, its old and its new block are both held, so
/// both are counted then. False, appending nothing, when the new block does not fit.
inline bool appendWithin(std::vector<float>& frames, const float* values, std::size_t count,
                         MemoryLimit& memory) {
  const std::size_t size = frames.size();
  if (size + count > frames.capacity()) {
    const std::size_t old = frames.capacity();
    const std::size_t grown = std::max(size + count, old + old / 2);
    if (!memory.take(std::uint64_t{grown} * sizeof(float))) return false;
    std::vector<float> bigger;
    bigger.reserve(grown);
    bigger.assign(frames.begin(), frames.end());
    frames.swap(bigger);
    memory.give(std::uint64_t{old} * sizeof(float));
  }
  frames.insert(frames.end(), values, values + count);
  return true;
}

/// Gives back what `frames` holds beyond its size when that is more than a quarter of it (a
/// length claimed larger than the data): copied into a block of its own size.
inline void fitWithin(std::vector<float>& frames, MemoryLimit& memory) {
  const std::size_t old = frames.capacity();
  if (old - frames.size() <= frames.size() / 4) return;
  if (!memory.take(std::uint64_t{frames.size()} * sizeof(float))) return;
  std::vector<float>(frames.begin(), frames.end()).swap(frames);
  memory.give(std::uint64_t{old} * sizeof(float));
}

}  // namespace quintarello::import
