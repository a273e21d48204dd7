#pragma once
// The checks that turn what the readers reported into diagnostics; examineFolder runs them in
// this order once both files have been read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/constants.h"
#include "tools/doctor/folder_report.h"

namespace quintarello::doctor {

/// How the program file ended: the next program to close and the zones still pending, of
/// which the first `carriedOver` came from before the last end marker.
struct ProgramFileEnd {
  int target = 0;
  int pendingCount = 0;
  int carriedOver = 0;
  std::vector<int> pendingLines;  ///< file line of each pending zone
};

/// The warning for a line of either file that the reader cut into pieces: `line` is the file
/// line, `piece` the piece just read (1 for the first continuation).
inline std::string lineSplitMessage(int line, int piece) {
  return "line " + std::to_string(line) + " is longer than " + std::to_string(kLinePieceLength) +
         " characters: from character " + std::to_string(piece * kLinePieceLength + 1) +
         " on it is read as a line of its own";
}

/// Of a diagnosis told once for a run of `count` lines alike, the first at its line: what the
/// message adds, and the run's extent in `d`.
inline std::string alikeSuffix(std::int64_t count, int lastLine) {
  return "; " + std::to_string(count) + " like it, to line " + std::to_string(lastLine) +
         ", told here once";
}
/// Of a line split in `continuations` pieces more, told once at its first continuation.
inline std::string piecesMoreSuffix(std::int64_t continuations) {
  return ", and so every " + std::to_string(kLinePieceLength) +
         " characters: " + std::to_string(continuations) + " pieces more, told here once";
}
inline void markRun(Diagnostic& d, int lastLine, std::int64_t count) {
  d.lastLine = lastLine;
  d.lineCount = count;
}

/// Whether a program file piece joins the report `run` just before it: both change nothing
/// and would be told alike (a zone line that may: zoneRead tells whether it was dropped as
/// the run's first was). `fieldCount` and `target` as the reader reports them.
bool programPieceJoins(const ProgramLineReport& run, const TextPosition& at, std::string_view piece,
                       ProgramLineKind kind, int fieldCount, int target);

/// Where a sample's file lies as seen from its SampleData folder.
struct FilePlace {
  bool outside = false;  ///< its path climbs out of the folder (../)
  std::string link;      ///< the first symbolic link on the way to it below the folder, or ""
  std::string linkTarget;
};
FilePlace placeOf(const std::string& dataDir, const std::string& path);

/// extensions.txt, and the attribute fields of an extended set's lines.
void checkExtensions(FolderReport& report);
/// Every sample list line and WAV file, and the sound of each loaded sample.
void checkSampleList(FolderReport& report);
/// Every program file line, and how the file ended.
void checkProgramFile(FolderReport& report, const ProgramFileEnd& end);
/// Fills report.programs with the programs worth showing and their key maps.
void buildProgramReports(FolderReport& report, const std::vector<std::vector<int>>& zoneLines,
                         const ProgramFileEnd& end);
/// Overlaps, hidden zones, uncovered keys, mixed rates, chord clipping, unused samples.
void checkPrograms(FolderReport& report);

}  // namespace quintarello::doctor
