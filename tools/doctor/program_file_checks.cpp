/*
 * Goes through the lines of the program file and reports what gets skipped, cut or misread, such
 * as misspelt markers, missing fields, bad numbers and zones that end up in no program. Splitting
 * the lines and placing the zones has been done beforehand; run takes those results in file order,
 * sends each line to the check for its kind, and finishes with whatever was still pending at the
 * end. The order matters because valuesLine_ remembers the last program line of each program, and
 * later lines and checkEnd are compared against it.
 */
#include <map>
#include <string>

#include "samples/text_file.h"
#include "tools/doctor/folder_checks.h"
#include "tools/doctor/text_format.h"

namespace quintarello::doctor {

namespace {

constexpr const char* kProgramFile = "programs.txt";

// Only space and tab count here; line ends do not, which is why holdsNumber names them itself.
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The result is a view into the caller's characters and is valid only as long as they are.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only A to Z, so the result does not depend on the locale, and other bytes must match
    // exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether a number reader finds digits at the start of `field` (after blanks and a sign).
bool holdsNumber(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && (isBlank(field[i]) || field[i] == '\n' || field[i] == '\r')) ++i;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
  if (i < field.size() && field[i] == '.') ++i;
  // One digit is enough, whatever follows it: "-.5" and "12abc" pass, while "C4", "- 5" and an
  // empty field do not.
  return i < field.size() && field[i] >= '0' && field[i] <= '9';
}

// Joins line numbers for a message: 4 and 7 become "4, 7".
std::string lineList(const std::vector<int>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(lines[i]);
  }
  return text;
}

// One checker serves one pass over one report. valuesLine_ is not cleared, so a second run would
// report the program lines as overridden.
class ProgramFileChecker {
 public:
  explicit ProgramFileChecker(FolderReport& report) : report_(report) {}

  void run(const ProgramFileEnd& end) {
    // A file that could not be opened gets this one error in place of all the line and end checks.
    if (!report_.programFileOpened) {
      add(Severity::error, "program-file-missing", 0, -1,
          report_.programFilePath + " cannot be opened: the module shows \"" +
              report_.programFilePath +
              " Program file load failed.\"; all 129 programs stay \"Default\" with no zones, "
              "every key playing slot 0");
      return;
    }
    int piecesOfLine = 0;
    for (const ProgramLineReport& line : report_.programLines) {
      // Counts the pieces after the first when one text line was read in several parts: the first
      // piece gives 0, the next 1, then 2. A piece that begins a new line resets the count.
      piecesOfLine = line.at.continuesLine ? piecesOfLine + 1 : 0;
      // The switch below still judges the piece by its kind; checkIgnored is the one check that
      // passes over continued pieces.
      if (line.at.continuesLine) {
        add(Severity::warning, "line-split", line.at.line, line.target,
            lineSplitMessage(line.at.line, piecesOfLine));
      }
      switch (line.kind) {
        case ProgramLineKind::startMarker:
          break;
        case ProgramLineKind::endMarker:
          checkEndMarker(line);
          break;
        case ProgramLineKind::programLine:
          checkProgramLine(line);
          break;
        case ProgramLineKind::zoneLine:
          checkZoneLine(line);
          break;
        case ProgramLineKind::ignored:
          checkIgnored(line);
          break;
      }
    }
    checkEnd(end);
  }

 private:
  // Files a finding under the program file section. A slot of -1 means that no sample slot is
  // concerned.
  void add(Severity severity, const char* code, int line, int program, std::string message,
           int slot = -1) {
    Diagnostic d;
    d.severity = severity;
    d.section = Diagnostic::Section::programFile;
    d.code = code;
    d.file = kProgramFile;
    d.line = line;
    // A target past the last program becomes -1, the same value that callers pass for findings
    // tied to no program.
    d.program = program < kProgramCount ? program : -1;
    d.slot = slot;
    d.message = std::move(message);
    report_.diagnostics.push_back(std::move(d));
  }

  void checkEndMarker(const ProgramLineReport& line) {
    // closedProgram is negative when the marker closed nothing, as happens once the last program
    // is closed.
    if (line.closedProgram < 0) {
      add(Severity::error, "program-past-last", line.at.line, -1,
          "end marker after the " + std::to_string(kProgramCount) +
              "th program: there is no program left to close, ignored");
      return;
    }
    // A start marker empties the pending zones but an end marker does not, so without a start
    // marker they carry over into the next program. With closedProgram 3 and carriedOver 2, the
    // message says that program 3 also gets the 2 zones of program 2. Program 0 has no program
    // before it to name.
    if (line.carriedOver > 0 && line.closedProgram > 0) {
      add(Severity::warning, "zones-carried-over", line.at.line, line.closedProgram,
          "no start marker since the end of program " + std::to_string(line.closedProgram - 1) +
              ": program " + std::to_string(line.closedProgram) + " also gets its " +
              std::to_string(line.carriedOver) + (line.carriedOver == 1 ? " zone" : " zones") +
              " before its own");
    }
  }

  // Reads volume from field 1, bend range from field 2 and name from field 3. One line can give
  // several findings, but the two early returns leave valuesLine_ untouched, so those lines do not
  // count as having set a program.
  void checkProgramLine(const ProgramLineReport& line) {
    if (line.target >= kProgramCount) {
      add(Severity::error, "program-past-last", line.at.line, -1,
          "program line after the " + std::to_string(kProgramCount) +
              "th program was closed: ignored");
      return;
    }
    const std::string_view first = line.fields.empty() ? std::string_view() : line.fields[0];
    // Comes before the field count check, or "Program " with a trailing blank would be reported as
    // a short line and not as a failed marker.
    if (equalIgnoringCase(trimmed(first), "program") && line.fields.size() == 1) {
      add(Severity::warning, "marker-with-blank", line.at.line, line.target,
          quoted(line.piece) +
              " is not the start marker (it must be exactly \"Program\"): read as a program line "
              "without values, and the pending zones are not emptied");
      return;
    }
    const auto count = line.fields.size();
    if (count < 4) {
      // Indexed by the field count minus one: a line with 2 fields gives only the volume, so entry
      // 1 names the bend range and the name as kept.
      static constexpr const char* kMissing[] = {"volume, bend range and name",
                                                 "bend range and name", "name"};
      add(Severity::warning, "program-line-short", line.at.line, line.target,
          "program line with " + std::to_string(count) + (count == 1 ? " field" : " fields") +
              ": program " + std::to_string(line.target) + " keeps its " + kMissing[count - 1]);
    }
    // Text without digits reads as 0 and would fail the second test as well; the else keeps it to
    // one finding.
    if (count > 1 && !holdsNumber(line.fields[1])) {
      add(Severity::warning, "not-a-number", line.at.line, line.target,
          "volume " + quoted(line.fields[1]) +
              " holds no number: read as 0, the program is silent");
    } else if (count > 1 && !(readFloat(line.fields[1]) > 0.0f)) {
      add(Severity::warning, "volume-silent", line.at.line, line.target,
          "volume " + quoted(line.fields[1]) + " is not above 0: the program is silent");
    }
    // A bend range written as 0 gives no finding, unlike a volume of 0.
    if (count > 2 && !holdsNumber(line.fields[2])) {
      add(Severity::warning, "not-a-number", line.at.line, line.target,
          "bend range " + quoted(line.fields[2]) + " holds no number: read as 0 semitones");
    } else if (count > 2 && readInteger(line.fields[2]) < 0) {
      add(Severity::warning, "bend-range-negative", line.at.line, line.target,
          "bend range " + std::to_string(readInteger(line.fields[2])) +
              " is negative: the pitch wheel bends the other way, down when pushed up");
    }
    // size() counts bytes, so letters stored in several bytes use up more of the limit. A name of
    // exactly kProgramNameLength bytes is not cut.
    if (count > 3 && line.fields[3].size() > static_cast<std::size_t>(kProgramNameLength)) {
      add(Severity::warning, "name-cut", line.at.line, line.target,
          "name " + quoted(line.fields[3]) + " is cut to " + std::to_string(kProgramNameLength) +
              " characters: " +
              quoted(std::string_view(line.fields[3]).substr(0, kProgramNameLength)));
    }
    auto earlier = valuesLine_.find(line.target);
    if (earlier != valuesLine_.end()) {
      add(Severity::warning, "program-line-overridden", line.at.line, line.target,
          "program " + std::to_string(line.target) + " was already set by line " +
              std::to_string(earlier->second) + ": this line overrides it");
    }
    // Keeps the latest line: with three program lines for one program, the third is reported
    // against the second, and checkEnd points at the third.
    valuesLine_[line.target] = line.at.line;
  }

  // Every finding about a zone that was added concerns that zone's keys, but for keys
  // outside 0..127: those it does map play as written.
  void checkZoneLine(const ProgramLineReport& line) {
    // An index and not an iterator, because checkZone appends to the vector and may make it
    // reallocate. Whatever lies from here on belongs to this line.
    const std::size_t first = report_.diagnostics.size();
    checkZone(line);
    // With these outcomes no zone was added, so there are no keys to attach to the findings.
    if (!line.zoneReported || line.zoneOutcome == ZoneOutcome::tooFewFields ||
        line.zoneOutcome == ZoneOutcome::pendingListFull) {
      return;
    }
    for (std::size_t i = first; i < report_.diagnostics.size(); ++i) {
      if (report_.diagnostics[i].code == "zone-keys-outside") continue;
      report_.diagnostics[i].keys = keysBetween(line.zone.lowKey, line.zone.highKey);
    }
  }

  // Outcomes that added no zone return from the switch. The others break out of it, so that the
  // key fields are checked too, even when the sample was not found.
  void checkZone(const ProgramLineReport& line) {
    if (!line.zoneReported) return;
    const int program = line.target;
    switch (line.zoneOutcome) {
      case ZoneOutcome::tooFewFields:
        add(Severity::warning, "zone-line-short", line.at.line, program,
            "zone line with " + std::to_string(line.fields.size()) +
                (line.fields.size() == 1 ? " field" : " fields") +
                ": it needs a low and a high key, no zone added");
        return;
      case ZoneOutcome::pendingListFull:
        add(Severity::error, "zone-past-128th", line.at.line, program,
            "zone past the " + std::to_string(kMaxPendingZones) + "th of its block: ignored");
        return;
      // The zone exists all the same and its keys fall back to slot 0, so the finding carries slot
      // 0 as well as the message.
      case ZoneOutcome::addedNoFileName:
        add(Severity::error, "zone-no-sample-name", line.at.line, program,
            "zone line without a sample file name: " +
                keysThat(line.zone.lowKey, line.zone.highKey, "play") + " slot 0" + slotName(0),
            0);
        break;
      case ZoneOutcome::addedNoSample: {
        std::string hint;
        const std::string name(trimmed(line.fields[3]));
        // The hint is given only when trimming changes the name and the trimmed name is in the
        // list: " kick.wav" finds nothing while "kick.wav" is known.
        if (name != line.fields[3] && report_.library->findSample(name.c_str()) >= 0) {
          hint = " (the list has " + quoted(name) + ": blanks are part of the name)";
        }
        add(Severity::error, "zone-unknown-sample", line.at.line, program,
            "no sample named " + quoted(line.fields[3]) + " in samples.txt" + hint + ": " +
                keysThat(line.zone.lowKey, line.zone.highKey, "play") + " slot 0" + slotName(0),
            0);
        break;
      }
      case ZoneOutcome::added:
        break;
    }
    const KeyZone& zone = line.zone;
    // Fields 1 and 2 are the low and the high key; each one without digits gets its own finding.
    for (std::size_t i = 1; i < 3 && i < line.fields.size(); ++i) {
      if (!holdsNumber(line.fields[i])) {
        add(Severity::warning, "not-a-number", line.at.line, program,
            std::string(i == 1 ? "low" : "high") + " key " + quoted(line.fields[i]) +
                " holds no number: read as 0");
      }
    }
    // Tested first, so a zone from 200 to 100 is reported as empty and not also as reaching
    // outside the keyboard.
    if (zone.lowKey > zone.highKey) {
      add(Severity::warning, "zone-empty", line.at.line, program,
          "low key " + std::to_string(zone.lowKey) + " is above high key " +
              std::to_string(zone.highKey) + ": the zone maps no key");
    } else if (zone.lowKey < 0 || zone.highKey >= kKeyCount) {
      // Clamping 120 to 140 leaves 120 to 127 mapped. For 130 to 140, low stays 130 while high
      // becomes 127, and low above high means that no key is mapped.
      const int low = std::max(zone.lowKey, 0);
      const int high = std::min(zone.highKey, kKeyCount - 1);
      add(Severity::warning, "zone-keys-outside", line.at.line, program,
          keyRange(zone.lowKey, zone.highKey) + " reach outside 0 to 127: " +
              (low <= high ? "only " + keysThat(low, high, "are") + " mapped" : "it maps no key"));
    }
  }

  // The result begins with a space so that callers can append it right after the slot number. Even
  // slot 0 counts as empty when no samples are loaded.
  std::string slotName(int slot) const {
    if (slot >= report_.library->sampleCount) return " (an empty slot: silence)";
    return " (" + report_.library->samples[static_cast<std::size_t>(slot)].fileName + ")";
  }

  // Finds the reason why a line was ignored. The tests overlap and the first match wins, so they
  // run from the special cases to the general note at the end.
  void checkIgnored(const ProgramLineReport& line) {
    // run has already reported the later pieces of a split line, so they get no second finding
    // here.
    if (line.piece.empty() || line.at.continuesLine) return;
    const std::string_view piece = line.piece;
    const std::string_view bare = trimmed(piece);
    if (line.fields.empty()) {
      add(Severity::note, "ignored-line", line.at.line, line.target,
          bare.empty() ? "blank line" : "only commas: ignored");
      return;
    }
    // An exact marker would not have been ignored, so a match after trimming means that there are
    // blanks around it. This precedes the case test, which would match these spellings too.
    if (bare == "End" || bare == "Program") {
      add(Severity::warning, "marker-with-blank", line.at.line, line.target,
          quoted(piece) + " has a blank beside " + quoted(bare) + ": not a marker, and ignored");
      return;
    }
    // Precedes the first-letter test, or "program" would be reported as a line that begins with a
    // lower-case p.
    if (equalIgnoringCase(bare, "end") || equalIgnoringCase(bare, "program")) {
      add(Severity::warning, "ignored-marker-case", line.at.line, line.target,
          quoted(piece) +
              " is not a marker (markers are exactly \"Program\" and \"End\"): ignored");
      return;
    }
    const char first = piece.front();
    // bare must be known to hold a character before front() is called on it. A line such as "
    // S,36,40" ends up here.
    if (isBlank(first) && !bare.empty() && (bare.front() == 'P' || bare.front() == 'S')) {
      add(Severity::warning, "ignored-leading-blank", line.at.line, line.target,
          "begins with a blank: ignored (program and zone lines begin with P or S)");
      return;
    }
    if (first == 'p' || first == 's') {
      add(Severity::warning, "ignored-lower-case", line.at.line, line.target,
          std::string("begins with lower-case '") + first +
              "': ignored (program and zone lines "
              "begin with capital P or S)");
      return;
    }
    // first is a single character without a terminator, so the view is given its length of 1.
    add(Severity::note, "ignored-line", line.at.line, line.target,
        std::string("ignored: begins with ") + quoted(std::string_view(&first, 1)));
  }

  // Reports what the end of the file left unfinished: zones that still wait for an end marker, and
  // a program that has values but was not closed.
  void checkEnd(const ProgramFileEnd& end) {
    // Carried-over zones already went to a program that was closed, so only the newer ones are
    // lost. With 5 pending and 2 carried over, own is 3.
    const int own = end.pendingCount - end.carriedOver;
    if (own > 0) {
      // The carried-over zones come first in pendingLines, so the last own entries are the lines
      // of the dropped zones. The list must hold at least that many.
      std::vector<int> lines(end.pendingLines.end() - own, end.pendingLines.end());
      add(Severity::error, "zones-dropped", lines.front(), -1,
          std::to_string(own) + (own == 1 ? " zone (line " : " zones (lines ") + lineList(lines) +
              ") dropped: no end marker follows");
    }
    // Once all programs are closed, target is no longer a valid program and nothing is left open.
    // A next program that no program line has touched is normal and gives no finding.
    if (end.target < kProgramCount) {
      auto set = valuesLine_.find(end.target);
      if (set != valuesLine_.end()) {
        add(Severity::warning, "program-not-closed", set->second, end.target,
            "program " + std::to_string(end.target) +
                " takes its values from this line, but no "
                "end marker gives it zones");
      }
    }
  }

  FolderReport& report_;
  std::map<int, int> valuesLine_;  // program -> line of its last program line
};

}  // namespace

// Uses the program lines, the sample library and the end state, but not report.programs, so it
// does not depend on buildProgramReports having run.
void checkProgramFile(FolderReport& report, const ProgramFileEnd& end) {
  ProgramFileChecker(report).run(end);
}

}  // namespace quintarello::doctor
