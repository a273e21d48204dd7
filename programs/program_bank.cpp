/*
 * Selects the current program and reads or writes program names. select sets curProgram, which
 * setProgramName and getProgramName then use; each number is range-checked before it indexes the
 * array.
 */
#include "programs/program_bank.h"

namespace quintarello {

namespace {

bool isProgramNumber(std::int32_t program) {
  return program >= 0 && program < kProgramCount;
}

}  // namespace

const Program* ProgramBank::select(std::int32_t program) {
  if (!isProgramNumber(program)) return nullptr;
  curProgram = program;
  return &programs[static_cast<std::size_t>(program)];
}

void ProgramBank::setProgramName(const char* name) {
  if (name == nullptr || !isProgramNumber(curProgram)) return;
  // A renamed bank must read its next file: program lines without a name field leave this name
  // standing.
  atStart_ = false;
  copyName(programs[static_cast<std::size_t>(curProgram)].name, name);
}

void ProgramBank::getProgramName(char* name) const {
  if (!isProgramNumber(curProgram)) {
    copyName(name, "");
    return;
  }
  copyName(name, programs[static_cast<std::size_t>(curProgram)].name);
}

bool ProgramBank::getProgramNameIndexed(std::int32_t /*category*/, std::int32_t index,
                                        char* text) const {
  if (!isProgramNumber(index) || text == nullptr) return false;
  copyName(text, programs[static_cast<std::size_t>(index)].name);
  return true;
}

}  // namespace quintarello
