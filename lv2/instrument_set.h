#pragma once
// One sample set made playable: the sample slots, the program bank and the sound engine that
// plays them, read from one SampleData directory. The LV2 plug-in keeps the set it plays and
// builds a new one aside (never on the audio thread) when the host names another directory;
// the two are swapped between blocks, so a set never changes while it is being played.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sound_engine.h"
#include "programs/program_bank.h"
#include "samples/sample_library.h"

namespace quintarello::lv2 {

/// Events one engine call takes at most; the plug-in splits a busier block at an event's frame.
inline constexpr std::int32_t kEventsPerCall = 512;

struct InstrumentSet {
  InstrumentSet();
  InstrumentSet(const InstrumentSet&) = delete;
  InstrumentSet& operator=(const InstrumentSet&) = delete;

  /// Makes `program` (0..128) current: key map, volume and bend range from it, as the VST 2.4
  /// module's program selection does. Out of range: nothing changes. No allocation.
  void selectProgram(std::int32_t program);

  SampleLibrary library;
  ProgramBank bank;
  SoundEngine engine{library};
  /// The directory it was read from, as given.
  std::string directory;
};

struct SetLoad {
  /// Null when the set could not be read; `error` then says why.
  std::unique_ptr<InstrumentSet> set;
  std::string error;
  /// Set when the set loaded but some of it did not (files that could not be read).
  std::string warning;
};

/// Reads the SampleData directory `directory` (the sample list, then the program file) into a
/// new set with `program` selected and room for kEventsPerCall events. A directory that is
/// missing, not a directory, or lacks a readable samples.txt or programs.txt gives no set and
/// an error; sample files that cannot be read give a warning and empty slots. `directory` may
/// also name one of the two list files, whose directory is then taken. Never throws.
SetLoad loadInstrumentSet(const std::string& directory, std::int32_t program);

/// A set with nothing read (every key silent), for when not even the default set can be read.
std::unique_ptr<InstrumentSet> emptyInstrumentSet(std::int32_t program);

}  // namespace quintarello::lv2
