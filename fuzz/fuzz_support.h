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

/// Prints `what` and aborts: a property the code promises does not hold for this input.
[[noreturn]] void fail(const char* what);

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace quintarello::fuzz
