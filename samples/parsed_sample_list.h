#pragma once
// The sample list as the last load of this process read it, kept while an instrument that read
// it lives: a later instrument whose list file is unchanged (same identity, the rules of
// shared_wave_data.h) takes every slot from it rather than reading the list again, and takes
// a slot's data when one status call finds its file unchanged too. The table holds the list
// weakly; an instrument holds it only while every slot it has is the list's (a slot read anew
// lets it go), so the data it keeps is data its holders play, freed with the last of them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/open_file.h"
#include "samples/sample.h"

namespace quintarello {

struct ParsedSampleList {
  /// Where a slot's file was found when the list was read.
  struct File {
    platform::FileIdentity identity;
    /// Found just as the list names it (separators turned into the platform's) below the
    /// folder; otherwise (a name matched ignoring case, an absolute one, no file) a later
    /// load looks it up again.
    bool asWritten = false;
  };

  std::string listPath;
  platform::FileIdentity listIdentity;
  std::string directory;
  bool extended = false;
  /// One a list entry that took a slot, in slot order: the slot with the data read then
  /// (loops not yet checked against the frames), and where its file was found.
  std::vector<Sample> samples;
  std::vector<File> files;
};

/// The list read last from `listPath`, for `directory` and that kind of set, when the file
/// still has `identity` and an instrument still holds the list; null otherwise. Any thread.
std::shared_ptr<const ParsedSampleList> findParsedSampleList(const std::string& listPath,
                                                             const platform::FileIdentity& identity,
                                                             const std::string& directory,
                                                             bool extended);

/// Offers `list` to later loads; it is kept only as long as its holders keep it.
void offerParsedSampleList(const std::shared_ptr<const ParsedSampleList>& list);

}  // namespace quintarello
