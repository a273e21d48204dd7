#pragma once
// One sample set made playable: the host-neutral instrument read from one SampleData
// directory. The LV2 plug-in keeps the set it plays and builds a new one aside (never on the
// audio thread) when the host names another directory; the two are swapped between blocks,
// so a set never changes while it is being played.

#include <cstdint>
#include <memory>
#include <string>

#include "instrument/instrument.h"

namespace quintarello::lv2 {

/// The data directory beside the plug-in's library, in its bundle.
inline constexpr char kSampleDataDirectory[] = "SampleData";

struct InstrumentSet {
  Instrument instrument;
  /// The directory it was read from.
  std::string directory;
  /// Which read of its plug-in made it (from 1 on; 0: none), for the plug-in to tell which set
  /// plays without reading a set another thread may be freeing.
  std::uint64_t serial = 0;
  /// The next set in the plug-in's list of sets waiting to be freed, while this one is in it.
  InstrumentSet* nextRetired = nullptr;
};

/// Where the readers' own messages (a WAV file that cannot be read, ...) go while a set loads.
using LoadMessageSink = void (*)(const char* text, void* context);

struct SetLoad {
  /// Null when the set could not be read; `error` then says why.
  std::unique_ptr<InstrumentSet> set;
  std::string error;
  /// Set when the set loaded but some of it did not (sample files that could not be read).
  std::string warning;
};

/// Reads the SampleData directory `directory` into a new set with `program` selected. A
/// directory that is missing, not a directory, or lacks a readable samples.txt or programs.txt
/// gives no set and an error; sample files that cannot be read give a warning and play
/// silence. `directory` may also name one of those two files, whose directory is then taken.
/// The readers' messages go to `sink`; loads on other threads go on beside it. Never throws;
/// not on the audio thread.
SetLoad loadInstrumentSet(const std::string& directory, std::int32_t program, LoadMessageSink sink,
                          void* context);

/// A set with nothing read (every key silent), for when not even the default set can be read.
std::unique_ptr<InstrumentSet> emptyInstrumentSet();

}  // namespace quintarello::lv2
