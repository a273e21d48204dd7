#pragma once
// A bank loaded from a program file written into a temp directory, against a library whose
// slots carry the given file names, with the user messages the load showed.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "programs/program_bank.h"
#include "samples/sample_library.h"

namespace quintarello {

inline void PrintTo(const KeyZone& zone, std::ostream* out) {
  *out << "{" << zone.lowKey << ".." << zone.highKey << " -> " << zone.sampleIndex << "}";
}

}  // namespace quintarello

namespace quintarello::test {

/// A library whose slot i has file name fileNames[i] and sampleCount fileNames.size().
std::unique_ptr<SampleLibrary> libraryNaming(const std::vector<std::string>& fileNames);

struct LoadedBank {
  std::unique_ptr<ProgramBank> bank;
  std::vector<std::string> messages;
};

/// Writes `text` byte for byte as programs.txt and loads `bank` from it; returns the messages.
std::vector<std::string> loadInto(ProgramBank& bank, const std::string& text,
                                  const SampleLibrary& library);
/// The same into a fresh bank.
LoadedBank loadBank(const std::string& text, const SampleLibrary& library);

}  // namespace quintarello::test
