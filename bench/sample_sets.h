#pragma once
// SampleData folders for the start-up benchmarks, each made once per process and kept until
// it ends, and the plain read that creation is measured against.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quintarello::bench {

struct SampleSet {
  /// Holds SampleData; the module copy goes here.
  std::filesystem::path moduleDirectory;
  /// Each sample list entry's WAV file, in list order (a file listed twice is here twice,
  /// as the instrument loads it twice).
  std::vector<std::filesystem::path> waveFiles;
  /// The data chunks' stated sizes added up: what the instrument must hold of them.
  std::uint64_t dataBytes = 0;
  /// The files' sizes added up: what a plain read reads.
  std::uint64_t fileBytes = 0;
};

/// The demo SampleData the build put beside the module when there is one; otherwise a
/// stand-in of its size: 20 mono 16-bit WAV files of 3 s at 44100 Hz and two programs.
/// `standIn` tells which.
const SampleSet& demoSet(bool* standIn = nullptr);
/// A SampleData folder whose sample list and program file are empty.
const SampleSet& emptySet();
/// 1000 WAV files of 1 MiB of 16-bit data each (mono and stereo alternating, noise), so
/// 1 GiB of data, and 129 programs of 8 zones naming them. Written on first use (several
/// seconds and 1 GiB of temporary disk); the data stays in the page cache while memory lasts.
const SampleSet& largeSet();

/// The SampleData folder at `folder` (an imported General MIDI set, say), reached through a
/// link from a temporary directory, where the module copy goes: nothing is written beside the
/// set. Made once per process.
const SampleSet& givenSet(const std::filesystem::path& folder);

/// Reads every file of `set` as a plain program would: open, size, one read of the whole
/// file into a buffer of its own (not zero-filled), close. The buffers are kept in `held`,
/// as the instrument keeps its data, so both pay for fresh memory alike. Returns the bytes
/// read; throws std::runtime_error when a file cannot be read whole.
std::uint64_t plainRead(const SampleSet& set, std::vector<std::unique_ptr<std::uint8_t[]>>& held);

}  // namespace quintarello::bench
