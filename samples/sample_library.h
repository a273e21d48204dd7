#pragma once
// The instrument's 1088 sample slots, filled in the order of the sample list, and the lookup
// of a sample by the file name the list gave it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/constants.h"
#include "samples/sample.h"
#include "samples/set_extensions.h"

namespace quintarello {

class LoadObserver;
struct ParsedSampleList;

class SampleLibrary {
 public:
  /// Every slot starts as an empty Sample (no frames, 440 Hz); the slots are held by value, so
  /// no slot can be missing.
  std::array<Sample, kSampleSlots> samples;
  /// Number of sample list entries read; slots from here on stay empty.
  std::int32_t sampleCount = 0;
  /// What the set's extensions.txt says; a plain set's unless set before the list is read.
  /// When enabled, loadSampleList reads the attribute fields of each entry.
  SetExtensions extensions = SetExtensions::plain();

  /// Reads the sample list at `path`. Each entry of at least three fields (file, name, root
  /// key) loads its WAV file from below `sampleDataDir` into the next slot. A list that cannot
  /// be opened leaves sampleCount 0 and shows nothing. Entries past the last slot are ignored.
  /// `observer`, when given, hears of every line (also those past the last slot) and file.
  /// Without one, a list file another load of this process read, unchanged since, is not
  /// read again (see parsed_sample_list.h): the slots are the same.
  void loadSampleList(const std::string& path, const std::string& sampleDataDir,
                      LoadObserver* observer = nullptr);

  /// The list every slot was taken from, as kept for later loads; null when there is none
  /// (read with an observer, or some slot read anew).
  const ParsedSampleList* parsedList() const { return parsed_.get(); }

  /// The lowest slot below sampleCount whose fileName equals `fileName` ignoring the case of
  /// A to Z, or -1.
  std::int32_t findSample(const char* fileName) const;

 private:
  /// An entry whose file no instrument of this process holds yet.
  struct Pending {
    std::int32_t slot;
    std::string path;
    /// The file as found; none when it could not be told.
    std::optional<platform::FileIdentity> identity;
  };
  void readPending(const std::vector<Pending>& pending);
  /// Fills the slots from `list`: each file found unchanged takes the data read then, the
  /// others are looked up and read as a first load does. True when every slot was the list's.
  bool takeParsedList(const ParsedSampleList& list, const std::string& sampleDataDir);
  /// Every loop must lie inside its sample's frames.
  void checkLoops();

  /// The list this library was filled from, kept for later loads while this library lives.
  std::shared_ptr<const ParsedSampleList> parsed_;
};

}  // namespace quintarello
