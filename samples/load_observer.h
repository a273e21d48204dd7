#pragma once
// What the instrument's own readers can tell about a SampleData folder while they read it.
// Sample::loadWave, SampleLibrary::loadSampleList and ProgramBank::loadProgramFile take an
// optional observer (null by default, and null in the module): with none, each report costs
// one pointer test and nothing else. With one, the readers call it as they go, in file order,
// and otherwise behave exactly as without it. An observer must not throw.

#include <cstdint>
#include <string_view>

#include "samples/set_extensions.h"

namespace quintarello {

class Sample;
class WaveFile;
struct KeyZone;

namespace platform {
struct DataFileMatch;
}

/// Where a piece of a text data file came from.
struct TextPosition {
  int line = 0;                ///< 1-based line of the file
  bool continuesLine = false;  ///< the piece is not the start of its line: a long line was split
};

/// How the program file reader took one piece.
enum class ProgramLineKind {
  startMarker,  ///< exactly "Program": the pending zones were emptied
  endMarker,    ///< exactly "End": the target took a copy of the pending zones
  programLine,  ///< first field begins with 'P': volume, bend range, name of the target
  zoneLine,     ///< first field begins with 'S': one zone for the pending list
  ignored,      ///< anything else (no field, or a first field beginning otherwise)
};

/// What became of one zone line.
enum class ZoneOutcome {
  added,            ///< appended with the slot that field 4 names
  addedNoSample,    ///< appended with slot 0: no sample of that file name
  addedNoFileName,  ///< appended with slot 0: the line has no field 4
  tooFewFields,     ///< nothing added: the line lacks a key
  pendingListFull,  ///< nothing added: 128 zones are pending already
};

class LoadObserver {
 public:
  virtual ~LoadObserver() = default;

  // --- Sample::loadWave

  /// `WaveFile::open` gave the non-zero `code`; `wave` holds the records as the failed search
  /// left them (see WaveFile for how they tell the reason). The Sample is unchanged.
  virtual void waveOpenFailed(const char* /*path*/, std::int32_t /*code*/,
                              const WaveFile& /*wave*/) {}
  /// The file opened and its format was copied into `sample`. `bytesRead` of the stated
  /// sample.dataBytes were read (fewer for a file cut short); `closed` is the close's success.
  /// `wave` is the reader, closed, with its records (the whole format record among them).
  virtual void waveRead(const char* /*path*/, const WaveFile& /*wave*/, const Sample& /*sample*/,
                        std::uint64_t /*bytesRead*/, bool /*closed*/) {}

  // --- SampleLibrary::loadSampleList

  virtual void sampleListOpened(const char* /*path*/, bool /*opened*/) {}
  /// One piece of the list, with the number of fields it has (at most 3 are counted) and the
  /// slot it takes: -1 when skipped for fewer than three fields, kSampleSlots when every slot
  /// is taken (the entry is then ignored; the reader goes on only to report such lines).
  virtual void sampleListLine(const TextPosition& /*at*/, std::string_view /*piece*/,
                              int /*fieldCount*/, int /*slot*/) {}
  /// Once every slot is taken, whole lines that change nothing come here in runs rather than
  /// piece by piece: lines `firstLine` to `lastLine` (`lines` of them; the numbers stop at the
  /// largest int), none of which holds an entry, before the first entry refused.
  virtual void sampleListLinesPassed(int /*firstLine*/, int /*lastLine*/, std::int64_t /*lines*/) {}
  /// Once every slot is taken the module reads no further; the observer hears of the lines
  /// after the last slot's only up to the first entry refused, and within a bounded look
  /// (as far again as the list went up to that slot, at least 1 MiB). Where that reading
  /// stopped short of the end: the file offset of the first byte not read (the file may end
  /// right there).
  virtual void sampleListReadStopped(std::int64_t /*offset*/) {}
  /// The entry for `slot` will load its WAV file from `path`, found as `match` says.
  virtual void sampleFileResolved(int /*slot*/, const char* /*path*/,
                                  const platform::DataFileMatch& /*match*/) {}

  // --- readSetExtensions and the attribute fields of an extended set

  virtual void extensionsOpened(const char* /*path*/, bool /*opened*/) {}
  /// One piece of extensions.txt and how it was taken.
  virtual void extensionsLine(const TextPosition& /*at*/, std::string_view /*piece*/,
                              ExtensionLineKind /*kind*/) {}
  /// One attribute field of a sample-list or zone line of an extended set (reported after
  /// the line itself).
  virtual void attributeRead(const TextPosition& /*at*/, std::string_view /*field*/,
                             AttributeOutcome /*outcome*/) {}
  /// The loop the sample-list entry of `slot` gave does not fit the `frameCount` frames of its
  /// sample (its end lies past them): the sample plays unlooped.
  virtual void loopRefused(int /*slot*/, const SampleExtras& /*asked*/,
                           std::uint32_t /*frameCount*/) {}

  // --- ProgramBank::loadProgramFile

  virtual void programFileOpened(const char* /*path*/, bool /*opened*/) {}
  /// One piece of the program file as the reader took it. `fields` are the first
  /// `fieldCount` (at most 4) fields; none for the markers. `target` is the program the next
  /// end marker closes, kProgramCount once all programs are closed (the line then changes
  /// nothing).
  virtual void programLine(const TextPosition& /*at*/, std::string_view /*piece*/,
                           ProgramLineKind /*kind*/, const std::string_view* /*fields*/,
                           int /*fieldCount*/, int /*target*/) {}
  /// What the zone line just reported did; `zone` is the zone appended, null when none was.
  virtual void zoneRead(ZoneOutcome /*outcome*/, const KeyZone* /*zone*/) {}
  /// The end marker just reported gave `program` these `count` pending zones.
  virtual void programClosed(int /*program*/, const KeyZone* /*zones*/, int /*count*/) {}
  /// The file ended with `pendingCount` zones pending and `target` the next program to close.
  virtual void programFileEnded(int /*target*/, int /*pendingCount*/) {}
};

}  // namespace quintarello
