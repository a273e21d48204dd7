#pragma once
// The programs as a load of this process read them from a program file, for the later loads
// of the same file with the same sample list (a renderer's parts, a DAW's tracks): a bank
// whose file and list are unchanged (the identity rules of shared_wave_data.h) copies them
// rather than reading the file again. Kept only once a second load read the file unchanged,
// so that a process with one instrument holds no second copy, and only while a bank that
// took it lives.

#include <array>
#include <memory>
#include <string>

#include "base/constants.h"
#include "platform/open_file.h"
#include "programs/program.h"

namespace quintarello {

/// What the programs read from a file depend on: the file, and the sample list that names
/// the zones' samples (its file and the kind of set).
struct ProgramFileKey {
  std::string path;
  platform::FileIdentity identity;
  std::string listPath;
  platform::FileIdentity listIdentity;
  bool extended = false;

  friend bool operator==(const ProgramFileKey&, const ProgramFileKey&) = default;
};

struct ParsedProgramFile {
  ProgramFileKey key;
  /// The bank as the file makes it from the programs' start values.
  std::array<Program, kProgramCount> programs;
};

/// The programs kept for `key`; null when none are (yet). Tells the table that `key` was
/// read: `offer` comes back true when this is the second reading of it and no programs are
/// kept, so that the reader offers what it reads. Any thread.
std::shared_ptr<const ParsedProgramFile> findParsedProgramFile(const ProgramFileKey& key,
                                                               bool& offer);

/// Keeps `parsed` for later loads, as long as its holders keep it.
void offerParsedProgramFile(const std::shared_ptr<const ParsedProgramFile>& parsed);

}  // namespace quintarello
