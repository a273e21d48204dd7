#pragma once
// The 129 programs, the program file that fills them, and the current program with its names.

#include <array>
#include <cstdint>
#include <memory>

#include "base/constants.h"
#include "programs/program.h"

namespace quintarello {

class SampleLibrary;
class KeyMap;
class LoadObserver;
struct ParsedProgramFile;

class ProgramBank {
 public:
  std::array<Program, kProgramCount> programs;
  /// The current program, 0..128; changed only by select.
  std::int32_t curProgram = 0;

  /// Fills the programs from the program file at `path`, naming samples through `library`
  /// (whose sample list must have been read). A file that cannot be opened shows
  /// "<path> Program file load failed." and changes nothing. Line by line:
  /// - "Program" (the whole line) empties the pending zones.
  /// - "End" (the whole line) gives the target program a copy of the pending zones (which
  ///   stay pending) and makes the next program the target. Once all 129 are closed, further
  ///   end markers and program lines are ignored.
  /// - A first field beginning with 'P' sets the target's volume (field 2), bend range
  ///   (field 3) and name (field 4); a field the line lacks leaves that value as it was.
  /// - A first field beginning with 'S' adds a zone: low key (field 2), high key (field 3),
  ///   the sample of file name field 4 (slot 0 when no sample has that name or the line has
  ///   no field 4). A line without both keys adds nothing, nor does one beyond the 128th
  ///   pending zone.
  /// - Anything else is ignored. A zone array that cannot be allocated leaves the program
  ///   with no zones, and running out of memory while reading ends the reading there.
  /// Does not touch curProgram; selecting a program is what reaches the engine.
  /// `observer`, when given, hears of every line and what it did. Without one, a bank still
  /// at its start values copies the programs another load of this process read from the same
  /// file with the same sample list, both unchanged since (parsed_program_file.h).
  void loadProgramFile(const char* path, const SampleLibrary& library,
                       LoadObserver* observer = nullptr) noexcept;

  /// Makes `program` current and returns it; null (and nothing changes) outside 0..128.
  const Program* select(std::int32_t program);

  /// Renames the current program by the bounded name copy; a null text changes nothing.
  void setProgramName(const char* name);
  /// Writes the current program's name into `name` (25 places); a null buffer is skipped.
  void getProgramName(char* name) const;
  /// Copies program `index`'s name into `text` (25 places) whatever the category; false,
  /// with `text` untouched, for an index outside 0..128 or a null buffer.
  bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) const;

 private:
  /// Reads the file into `programs`; false when it cannot be opened or the reading ran out
  /// of memory.
  bool readProgramFile(const char* path, const SampleLibrary& library,
                       LoadObserver* observer) noexcept;

  /// No file read into the programs and none renamed yet: what a kept reading starts from.
  bool atStart_ = true;
  /// The programs this bank copied or offered, kept for later loads while it lives.
  std::shared_ptr<const ParsedProgramFile> parsed_;
};

/// Rebuilds `keyMap` from the program's zones: every key 0, then each zone in order sets its
/// keys (clipped to 0..127; a zone whose low key is above its high key sets nothing; a zone
/// holding no valid slot sets slot 0), so a later zone wins where zones overlap. The map is
/// worked out aside and each entry stored once with its final value, so a reader on another
/// thread only ever sees a key's old or new slot, never a transient 0 nor an invalid slot.
/// No allocation, no lock.
void buildKeyMap(const Program& program, KeyMap& keyMap);

}  // namespace quintarello
