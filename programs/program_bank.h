#pragma once
// The 129 programs, the program file that fills them, and the current program with its names.

#include <array>
#include <cstdint>

#include "engine/constants.h"
#include "programs/program.h"

namespace quintarello {

class SampleLibrary;
class KeyMap;

class ProgramBank {
 public:
  std::array<Program, kProgramCount> programs;
  std::int32_t curProgram = 0;

  /// Fills the programs from the program file at `path`, naming samples through `library`.
  /// A file that cannot be opened shows "<path> Program file load failed." and changes nothing.
  void loadProgramFile(const char* path, const SampleLibrary& library);

  /// Makes `program` current and returns it; null (and nothing changes) outside 0..128.
  const Program* select(std::int32_t program);

  void setProgramName(const char* name);
  void getProgramName(char* name) const;
  /// Copies program `index`'s name into `text` (25 places); false for an index outside 0..128.
  bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) const;
};

/// Rebuilds `keyMap` from the program's zones: every key 0, then each zone in order sets its
/// keys (clipped to 0..127; a zone whose low key is above its high key sets nothing). Each
/// entry is written once with its final value, so a concurrent reader only ever sees valid
/// slot numbers.
void buildKeyMap(const Program& program, KeyMap& keyMap);

}  // namespace quintarello
