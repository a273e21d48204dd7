#pragma once
// The instrument without any plug-in interface: the sample slots and the program bank filled
// from a SampleData folder, program selection, and the sound engine playing them. A plug-in
// format (the VST 2.4 module, an LV2 plug-in) wraps one and translates its host's calls.

#include <cstdint>
#include <string>

#include "engine/sound_engine.h"
#include "programs/program_bank.h"
#include "samples/sample_library.h"

namespace quintarello {

/// The files of a SampleData folder.
inline constexpr char kSampleListFile[] = "samples.txt";
inline constexpr char kProgramFile[] = "programs.txt";

class Instrument {
 public:
  /// Every slot empty, default programs, the engine at its start values; nothing selected yet
  /// (the key map plays slot 0). Large: keep it on the heap.
  Instrument() = default;
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  /// Empties every sample slot, reads the sample list, then the program file, of the folder
  /// `dataDirectory` (no trailing separator), resets the engine and selects program 0.
  /// Missing or unreadable files leave empty samples and default programs, and are reported
  /// as the readers report them; it never fails as a whole. Not on the audio thread.
  void load(const std::string& dataDirectory);

  /// Makes `program` (0..128) current: builds its key map and hands its volume and bend range
  /// to the engine. Outside 0..128 nothing changes and it answers false. No allocation, no
  /// lock: a host may call it from another thread while a block renders.
  bool selectProgram(std::int32_t program);

  SampleLibrary library;        // samples, sampleCount
  ProgramBank bank;             // programs, curProgram
  SoundEngine engine{library};  // event queue, voices, key map, channel state
};

/// `directory`, the platform's separator, `name`.
std::string joinPath(const std::string& directory, const char* name);

}  // namespace quintarello
