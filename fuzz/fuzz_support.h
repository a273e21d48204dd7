#pragma once
// What every fuzz target shares: silence for the instrument's user messages, the SampleData
// folder beside the target, and a way to report a broken promise as a crash that libFuzzer
// records with the input that caused it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quintarello::fuzz {

/// Routes the "Error: ..." messages of loading to nowhere, so a run is not flooded by them.
void muteUserMessages();

/// `SampleData` beside the running program, where an instrument made in it looks.
std::string sampleDataDirectory();

/// Replaces the file at `path` with exactly `size` bytes of `data`; aborts when it cannot.
void writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

/// A file that lives in memory (a memfd, opened by its /proc path): readers see a real file
/// and the disk is never touched. Made once per process, in LLVMFuzzerInitialize.
class MemoryFile {
 public:
  /// `name` only labels it; aborts when the system has no memfd.
  explicit MemoryFile(const char* name);
  /// Makes the file exactly `size` bytes of `data`; aborts when it cannot.
  void write(const std::uint8_t* data, std::size_t size) const;
  const std::string& path() const { return path_; }

 private:
  int descriptor_;
  std::string path_;
};

/// Prints `what` and aborts: a property the code promises does not hold for this input.
[[noreturn]] void fail(const char* what);

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace quintarello::fuzz
