#pragma once
// What the instrument makes of one SampleData folder, gathered by reading it through the
// instrument's own readers with an observer attached: every line of both text files with how
// it was taken, every WAV file with its format and load result, the programs as loaded with
// their key maps, and the diagnostics drawn from all of it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/constants.h"
#include "platform/module_path.h"
#include "programs/program_bank.h"
#include "samples/load_observer.h"
#include "samples/sample_library.h"

namespace quintarello::doctor {

enum class Severity { note, warning, error };

/// One finding. `code` is a stable identifier for scripts and tests ("zone-unknown-sample");
/// `file` is "samples.txt", "programs.txt" or empty for the folder; `line` is 1-based, 0 for
/// none; `slot` and `program` name what it concerns, -1 for nothing.
struct Diagnostic {
  /// Where a report shows it: under its line of either file, or under its program's key map.
  enum class Section { sampleList, programFile, keyMap, extensions };

  Severity severity = Severity::note;
  Section section = Section::sampleList;
  std::string code;
  std::string file;
  int line = 0;
  int slot = -1;
  int program = -1;
  std::string message;
  /// A diagnosis of many lines told once (lines skipped alike): `line` is the first of them,
  /// `lastLine` the last (0: `line` alone) and `lineCount` how many, as the reader takes
  /// lines (each piece of a split line one).
  int lastLine = 0;
  std::int64_t lineCount = 1;
  /// The keys of `program` it concerns (a zone's keys, the keys playing a loud sample), in
  /// rising order; empty for none.
  std::vector<int> keys;
};

/// Keys `low` to `high` clamped to the MIDI keys 0..127, for Diagnostic::keys.
std::vector<int> keysBetween(int low, int high);

/// Why WaveFile::open failed, told from its code and records.
enum class WaveFailure {
  none,
  missing,           ///< no such file
  cannotOpen,        ///< the system refused to open it
  notRiffWave,       ///< no RIFF form of type "WAVE"
  noFormatChunk,     ///< no "fmt " chunk in the form
  formatChunkShort,  ///< the "fmt " chunk holds fewer bytes than its header states
  noDataChunk,       ///< no "data" chunk after the format chunk
  other,
};

struct WaveReport {
  bool reported = false;  ///< loadWave reached the file at all
  std::int32_t openCode = 0;
  WaveFailure failure = WaveFailure::none;
  std::uint32_t formatBytesStated = 0;   ///< for formatChunkShort
  std::uint64_t formatBytesPresent = 0;  ///< for formatChunkShort
  std::uint16_t formatTag = 0;
  std::uint64_t bytesRead = 0;  ///< of the data chunk's stated dataBytes
  bool closed = true;
};

/// One attribute field of an extended set's sample or zone line, as the reader took it.
struct AttributeReport {
  std::string field;
  AttributeOutcome outcome = AttributeOutcome::taken;
};

struct ExtensionLineReport {
  TextPosition at;
  std::string piece;
  ExtensionLineKind kind = ExtensionLineKind::comment;
  /// Whole lines one after another told alike (the same line again, or comments, or lines not
  /// read) are one report: `at` the first's, `lastLine` the last's line, `lineCount` how many.
  int lastLine = 0;
  std::int64_t lineCount = 1;
};

/// Pieces skipped one after another, told as one report: per field count (0 blank, 1, 2)
/// how many pieces, the first's line and the last's; and the lines among them split in pieces.
struct SkippedLines {
  std::array<std::int64_t, 3> count{};
  std::array<int, 3> first{};
  std::array<int, 3> last{};
  std::int64_t splitLines = 0;     ///< lines with a continuation piece in the run
  int firstSplit = 0;              ///< the first of them
  int lastSplit = 0;               ///< the last of them
  int firstSplitPiece = 0;         ///< the first continuation's piece of its line (1: the second)
  std::int64_t continuations = 0;  ///< continuation pieces in the run
};

struct SampleLineReport {
  TextPosition at;
  std::string piece;  ///< of a run, the first piece
  int fieldCount = 0;
  int slot = -1;        ///< -1 skipped, kSampleSlots past the last slot
  int pieceOfLine = 0;  ///< which piece of its line this is (0: the line's start)
  /// Skipped pieces one after another, of whole lines or split ones, are one report: `at` is
  /// its first piece's place, `lastLine` the last piece's line, `skipped` what they held.
  /// A piece on its own: pieceCount 1.
  int lastLine = 0;
  std::int64_t lineCount = 1;  ///< lines begun in it (and the first's, begun or not)
  std::int64_t pieceCount = 1;
  SkippedLines skipped;
  std::string path;
  platform::DataFileMatch match;
  WaveReport wave;
  std::vector<AttributeReport> attributes;
  /// The line asked for a loop that does not fit its sample (frames the sample holds).
  bool loopRefused = false;
  std::uint32_t loopEndAsked = 0;
  std::uint32_t frameCount = 0;
};

struct ProgramLineReport {
  TextPosition at;
  std::string piece;  ///< of a run, the first piece
  /// Pieces one after another that change nothing and are told alike are one report: `at` is
  /// the first's place, `lastLine` the last's line, counted as SampleLineReport counts them.
  /// A piece on its own: pieceCount 1.
  /// Runs of several kinds of pieces are told in a few reports, one per diagnosis: a run's
  /// pieces need not be one after another, and `lineCount` of the further pieces of split
  /// lines counts those lines.
  int lastLine = 0;
  std::int64_t lineCount = 1;
  std::int64_t pieceCount = 1;
  int pieceOfLine = 0;  ///< which piece of its line the first is (0: the line's start)
  ProgramLineKind kind = ProgramLineKind::ignored;
  std::vector<std::string> fields;
  int target = 0;
  // Zone lines.
  bool zoneReported = false;
  ZoneOutcome zoneOutcome = ZoneOutcome::added;
  KeyZone zone;
  // End markers that closed a program.
  int closedProgram = -1;
  int zoneCount = 0;
  int carriedOver = 0;  ///< of zoneCount, zones pending from before this block
  std::vector<AttributeReport> attributes;
};

/// One key range of a program's key map: keys low..high play `slot`; `covered` false where no
/// zone reaches the keys (they play slot 0 by default).
struct KeyRange {
  int low = 0;
  int high = 0;
  int slot = 0;
  bool covered = false;
};

struct ProgramReport {
  int index = 0;
  bool closed = false;  ///< an end marker gave it its zones
  int valuesLine = 0;   ///< line of the program line that set it last, 0 for none
  int endLine = 0;      ///< line of the end marker that closed it, 0 for none
  std::array<std::int32_t, kKeyCount> keyMap{};  ///< as buildKeyMap makes it
  std::vector<KeyRange> ranges;
  std::vector<int> zoneLines;  ///< the file line of each zone, in zone order
};

struct FolderReport {
  std::string dataDir;
  std::string extensionsPath;
  bool extensionsOpened = false;
  std::vector<ExtensionLineReport> extensionLines;
  std::string sampleListPath;
  bool sampleListOpened = false;
  std::vector<SampleLineReport> sampleLines;
  /// Per slot, the entry of sampleLines that filled it (the first), or -1.
  std::vector<int> lineOfSlot;
  /// Lines after the one that filled the last slot, up to the first entry refused for want of
  /// a slot or to where the doctor stopped reading: they change nothing, so they are counted,
  /// not listed one by one. Their count (0 for none), the first one's and the last one's number.
  int linesNotListed = 0;
  int firstLineNotListed = 0;
  int lastLineNotListed = 0;
  /// The instrument reads nothing past the line that fills the last slot; the doctor reads on
  /// only to the first entry refused, and not much further than it read before. Where it
  /// stopped (a file offset, -1 when it read to the end) and the bytes of the list left.
  std::int64_t readStoppedAt = -1;
  std::int64_t bytesNotRead = 0;
  std::string programFilePath;
  bool programFileOpened = false;
  std::vector<ProgramLineReport> programLines;
  /// The programs worth showing: those closed by an end marker and one left open with values.
  std::vector<ProgramReport> programs;
  /// The messages the module would show its user while reading the folder.
  std::vector<std::string> userMessages;
  std::vector<Diagnostic> diagnostics;
  /// The folder as the instrument holds it after reading.
  std::unique_ptr<SampleLibrary> library;
  std::unique_ptr<ProgramBank> bank;

  int count(Severity severity) const;
  /// 0 clean (notes allowed), 1 with warnings, 2 with errors.
  int exitStatus() const;
};

/// Reads `dataDir` (a SampleData folder) as the instrument does: its samples.txt, the WAV files
/// it names, then its programs.txt; nothing reaches standard error or a dialog.
FolderReport examineFolder(const std::string& dataDir);

/// The sample list entry (index into sampleLines) that filled `slot`, or -1.
int sampleLineOfSlot(const FolderReport& report, int slot);

/// Pitch offset in cents of a file recorded at `fileRate` frames per second when a host runs
/// at `hostRate`: the instrument plays one source frame per output frame.
double centsAtHostRate(std::int32_t fileRate, double hostRate);

/// The largest |frame value| of a sample over both channels, 0..32768.
int peakLevel(const Sample& sample);

const char* severityName(Severity severity);
const char* extensionLineKindName(ExtensionLineKind kind);
const char* waveFailureText(WaveFailure failure);
const char* lineKindName(ProgramLineKind kind);

}  // namespace quintarello::doctor
