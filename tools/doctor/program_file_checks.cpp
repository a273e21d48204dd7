/*
 * Explains how the lines of the program file were read, as findings on what was ignored, dropped,
 * overridden or read as something else. checkProgramFile goes through the line reports in file
 * order, sends each to the check for its kind, and ends with what the file left open. A line
 * report may stand for a run of like pieces, whose findings are told once with a count.
 * programPieceJoins decides which pieces may share a run, and it must agree with the messages:
 * pieces may join only where one text is true of them all.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "samples/text_file.h"
#include "tools/doctor/folder_checks.h"
#include "tools/doctor/text_format.h"

namespace quintarello::doctor {

namespace {

constexpr const char* kProgramFile = "programs.txt";

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The result is a view into the caller's text and must not outlive it. Only spaces and tabs are
// stripped, not line ends, and a text of blanks alone gives an empty view.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only the ASCII letters A to Z, so the result does not depend on the locale.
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
  // A decimal point may come before the first digit, so "-.5" counts as a number while "-" and
  // "+x" do not. What follows the first digit is not looked at: "12abc" counts too.
  if (i < field.size() && field[i] == '.') ++i;
  return i < field.size() && field[i] >= '0' && field[i] <= '9';
}

// What an ignored whole line is told as: checkIgnored's message is chosen by this alone, with
// the line's first character where it names it and the line itself where it quotes it.
enum class IgnoredLook {
  empty,            // nothing to tell
  blank,            // blanks only
  onlyCommas,       // no field
  markerWithBlank,  // a marker with blanks beside it (quoted)
  markerCase,       // a marker in other letter case (quoted)
  leadingBlank,     // a program or zone line after a blank
  lowerCase,        // begins with 'p' or 's'
  other,            // begins with another character
};

// The order of the tests matters. The marker tests come before those on the first character, or "
// Program" would be told as a line after a blank and "program" as a lower-case line.
IgnoredLook ignoredLook(std::string_view piece, bool hasFields) {
  if (piece.empty()) return IgnoredLook::empty;
  const std::string_view bare = trimmed(piece);
  if (!hasFields) return bare.empty() ? IgnoredLook::blank : IgnoredLook::onlyCommas;
  // The trimmed text is compared, so this look is meant for pieces such as "End " that differ from
  // a marker only by the blanks around it.
  if (bare == "End" || bare == "Program") return IgnoredLook::markerWithBlank;
  if (equalIgnoringCase(bare, "end") || equalIgnoringCase(bare, "program"))
    return IgnoredLook::markerCase;
  const char first = piece.front();
  // Only a P or S after the blank suggests a misplaced program or zone line. A line like " x"
  // falls through to the last look, with the blank as its first character.
  if (isBlank(first) && !bare.empty() && (bare.front() == 'P' || bare.front() == 'S'))
    return IgnoredLook::leadingBlank;
  if (first == 'p' || first == 's') return IgnoredLook::lowerCase;
  return IgnoredLook::other;
}

// Two pieces are alike when checkIgnored would give both the same message. A message that shows
// part of a piece must therefore have that part compared here; change the two together.
bool ignoredAlike(std::string_view a, bool aHasFields, std::string_view b, bool bHasFields) {
  const IgnoredLook look = ignoredLook(a, aHasFields);
  if (look != ignoredLook(b, bHasFields)) return false;
  switch (look) {
    case IgnoredLook::markerWithBlank:
    case IgnoredLook::markerCase:
      // The message quotes the whole piece, so "end" and "END" stay apart.
      return a == b;
    case IgnoredLook::lowerCase:
    case IgnoredLook::other:
      // The message shows only the first character, so "p1" and "p2" join while "p1" and "s1" do
      // not. Neither piece can be empty here, since an empty one has a look of its own.
      return a.front() == b.front();
    default:
      return true;
  }
}

// True for a zone line that left no zone behind, either for want of fields or because the pending
// list was full. Only such lines can form a run.
bool droppedZone(const ProgramLineReport& line) {
  return line.kind == ProgramLineKind::zoneLine && line.zoneReported &&
         (line.zoneOutcome == ZoneOutcome::tooFewFields ||
          line.zoneOutcome == ZoneOutcome::pendingListFull);
}

std::string lineList(const std::vector<int>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(lines[i]);
  }
  return text;
}

// Meant for one pass over one report: valuesLine_ fills up as the lines go by, so each check sees
// only the program lines before its own.
class ProgramFileChecker {
 public:
  explicit ProgramFileChecker(FolderReport& report) : report_(report) {}

  void run(const ProgramFileEnd& end) {
    // A missing file gives this one error and nothing else, as there are no lines to go through.
    if (!report_.programFileOpened) {
      add(Severity::error, "program-file-missing", 0, -1,
          report_.programFilePath + " cannot be opened: the module shows \"" +
              report_.programFilePath +
              " Program file load failed.\"; all 129 programs stay \"Default\" with no zones, "
              "every key playing slot 0");
      return;
    }
    for (const ProgramLineReport& line : report_.programLines) {
      // Kept as an index because adding findings can move the vector's storage. From here on are
      // the findings of this line, which tellOnce may extend.
      const std::size_t firstFinding = report_.diagnostics.size();
      // A further piece of a split line is told as such first, then checked by its kind like any
      // other.
      if (line.at.continuesLine) {
        add(Severity::warning, "line-split", line.at.line, line.target,
            lineSplitMessage(line.at.line, line.pieceOfLine));
      }
      switch (line.kind) {
        case ProgramLineKind::startMarker:
          break;
        case ProgramLineKind::endMarker:
          checkEndMarker(line);
          break;
        case ProgramLineKind::programLine:
          checkProgramLine(line, firstFinding);
          break;
        case ProgramLineKind::zoneLine:
          checkZoneLine(line);
          break;
        case ProgramLineKind::ignored:
          checkIgnored(line);
          break;
      }
      // A program line's run tells its own.
      if (line.pieceCount > 1 && line.kind != ProgramLineKind::programLine)
        tellOnce(firstFinding, line);
    }
    // Has to come last, since it needs the line that last set each program.
    checkEnd(end);
  }

 private:
  void add(Severity severity, const char* code, int line, int program, std::string message,
           int slot = -1) {
    Diagnostic d;
    d.severity = severity;
    d.section = Diagnostic::Section::programFile;
    d.code = code;
    d.file = kProgramFile;
    d.line = line;
    // After the last program is closed, a line's target equals kProgramCount, which names no
    // program; it is stored as -1.
    d.program = program < kProgramCount ? program : -1;
    d.slot = slot;
    d.message = std::move(message);
    report_.diagnostics.push_back(std::move(d));
  }

  // The findings of a run's first piece stand for all its pieces: said once, with how many.
  void tellOnce(std::size_t firstFinding, const ProgramLineReport& run) {
    // Rewrites the messages already added, up to the end of the list. A finding that must not
    // carry the run's count has to be added after this call.
    for (std::size_t i = firstFinding; i < report_.diagnostics.size(); ++i) {
      Diagnostic& d = report_.diagnostics[i];
      // Three cases are worded apart: further pieces from several split lines, further pieces of a
      // single split line, and whole lines that are alike. The second is marked as one line
      // however many pieces it has.
      if (run.at.continuesLine && run.lineCount > 1) {
        d.message += "; " + std::to_string(run.lineCount) + " lines like it, to line " +
                     std::to_string(run.lastLine) + ", give " + std::to_string(run.pieceCount) +
                     " pieces more, told here once";
        markRun(d, run.lastLine, run.lineCount);
      } else if (run.at.continuesLine) {
        d.message += piecesMoreSuffix(run.pieceCount);
        markRun(d, run.lastLine, 1);
      } else {
        d.message += alikeSuffix(run.lineCount, run.lastLine);
        markRun(d, run.lastLine, run.lineCount);
      }
    }
  }

  void checkEndMarker(const ProgramLineReport& line) {
    if (line.closedProgram < 0) {
      add(Severity::error, "program-past-last", line.at.line, -1,
          "end marker after the " + std::to_string(kProgramCount) +
              "th program: there is no program left to close, ignored");
      return;
    }
    // Without a start marker the pending zones are not emptied, so the next end marker hands them
    // out again. If program 4 ended with 3 zones and no start marker follows, program 5 gets those
    // 3 and then its own.
    if (line.carriedOver > 0 && line.closedProgram > 0) {
      add(Severity::warning, "zones-carried-over", line.at.line, line.closedProgram,
          "no start marker since the end of program " + std::to_string(line.closedProgram - 1) +
              ": program " + std::to_string(line.closedProgram) + " also gets its " +
              std::to_string(line.carriedOver) + (line.carriedOver == 1 ? " zone" : " zones") +
              " before its own");
    }
  }

  // Of a run of the same program line, the findings of its values stand for every line, and
  // all but the first set the program again as it was.
  void checkProgramLine(const ProgramLineReport& line, std::size_t firstFinding) {
    if (line.target >= kProgramCount) {
      add(Severity::error, "program-past-last", line.at.line, -1,
          "program line after the " + std::to_string(kProgramCount) +
              "th program was closed: ignored");
      if (line.pieceCount > 1) tellOnce(firstFinding, line);
      return;
    }
    const bool hasValues = checkProgramValues(line);
    // Runs before the override findings are added, because those word the run themselves and would
    // otherwise get a second count.
    if (line.pieceCount > 1) tellOnce(firstFinding, line);
    // A line that set no values overrides nothing and must not be remembered as the program's
    // line.
    if (!hasValues) return;
    auto earlier = valuesLine_.find(line.target);
    if (earlier != valuesLine_.end()) {
      add(Severity::warning, "program-line-overridden", line.at.line, line.target,
          "program " + std::to_string(line.target) + " was already set by line " +
              std::to_string(earlier->second) + ": this line overrides it");
    }
    if (line.pieceCount > 1) {
      add(Severity::warning, "program-line-overridden", line.at.line, line.target,
          "program " + std::to_string(line.target) + " is set by this line, and line " +
              std::to_string(line.at.line + 1) + " sets it again alike" +
              alikeSuffix(line.lineCount - 1, line.lastLine));
      markRun(report_.diagnostics.back(), line.lastLine, line.lineCount - 1);
    }
    // The end of the run is stored, so that a later override names the line whose values were
    // really in force.
    valuesLine_[line.target] = line.lastLine;
  }

  // False for a start marker with a blank, a program line without values.
  bool checkProgramValues(const ProgramLineReport& line) {
    const std::string_view first = line.fields.empty() ? std::string_view() : line.fields[0];
    // Only a lone field can be a mistyped start marker; with more fields the line carries values
    // and is checked as a program line.
    if (equalIgnoringCase(trimmed(first), "program") && line.fields.size() == 1) {
      add(Severity::warning, "marker-with-blank", line.at.line, line.target,
          quoted(line.piece) +
              " is not the start marker (it must be exactly \"Program\"): read as a program line "
              "without values, and the pending zones are not emptied");
      return false;
    }
    const auto count = line.fields.size();
    // Fields left out keep the program's earlier values. The count less one picks the text, so a
    // line must have at least one field: with 2 fields, index 1 gives "bend range and name".
    if (count < 4) {
      static constexpr const char* kMissing[] = {"volume, bend range and name",
                                                 "bend range and name", "name"};
      add(Severity::warning, "program-line-short", line.at.line, line.target,
          "program line with " + std::to_string(count) + (count == 1 ? " field" : " fields") +
              ": program " + std::to_string(line.target) + " keeps its " + kMissing[count - 1]);
    }
    // Text without digits is told first and by itself; it also reads as 0, and would otherwise be
    // told as a silent volume too. The negated comparison in the second test lets NaN count as
    // silent.
    if (count > 1 && !holdsNumber(line.fields[1])) {
      add(Severity::warning, "not-a-number", line.at.line, line.target,
          "volume " + quoted(line.fields[1]) +
              " holds no number: read as 0, the program is silent");
    } else if (count > 1 && !(readFloat(line.fields[1]) > 0.0f)) {
      add(Severity::warning, "volume-silent", line.at.line, line.target,
          "volume " + quoted(line.fields[1]) + " is not above 0: the program is silent");
    }
    // The same order as for the volume, but 0 is a valid range here and only a negative one is
    // told.
    if (count > 2 && !holdsNumber(line.fields[2])) {
      add(Severity::warning, "not-a-number", line.at.line, line.target,
          "bend range " + quoted(line.fields[2]) + " holds no number: read as 0 semitones");
    } else if (count > 2 && readInteger(line.fields[2]) < 0) {
      add(Severity::warning, "bend-range-negative", line.at.line, line.target,
          "bend range " + std::to_string(readInteger(line.fields[2])) +
              " is negative: the pitch wheel bends the other way, down when pushed up");
    }
    // A name of exactly kProgramNameLength characters is kept whole and gives no finding.
    if (count > 3 && line.fields[3].size() > static_cast<std::size_t>(kProgramNameLength)) {
      add(Severity::warning, "name-cut", line.at.line, line.target,
          "name " + quoted(line.fields[3]) + " is cut to " + std::to_string(kProgramNameLength) +
              " characters: " +
              quoted(std::string_view(line.fields[3]).substr(0, kProgramNameLength)));
    }
    return true;
  }

  // Every finding about a zone that was added concerns that zone's keys, but for keys
  // outside 0..127: those it does map play as written.
  void checkZoneLine(const ProgramLineReport& line) {
    const std::size_t first = report_.diagnostics.size();
    checkZone(line);
    // A dropped zone plays no keys, so its findings are left without any.
    if (!line.zoneReported || line.zoneOutcome == ZoneOutcome::tooFewFields ||
        line.zoneOutcome == ZoneOutcome::pendingListFull) {
      return;
    }
    for (std::size_t i = first; i < report_.diagnostics.size(); ++i) {
      if (report_.diagnostics[i].code == "zone-keys-outside") continue;
      report_.diagnostics[i].keys = keysBetween(line.zone.lowKey, line.zone.highKey);
    }
  }

  // Outcomes that drop the zone return at once. A missing or unknown sample only breaks out of the
  // switch, because the zone was still added and its keys need checking as well.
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
      case ZoneOutcome::addedNoFileName:
        add(Severity::error, "zone-no-sample-name", line.at.line, program,
            "zone line without a sample file name: " +
                keysThat(line.zone.lowKey, line.zone.highKey, "play") + " slot 0" + slotName(0),
            0);
        break;
      case ZoneOutcome::addedNoSample: {
        std::string hint;
        const std::string name(trimmed(line.fields[3]));
        // The hint is given only if trimming changed the name and the trimmed name is in the list:
        // " piano.wav" gets it when "piano.wav" is listed.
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
    // Fields 1 and 2 are the low and the high key. The size is tested too, so a shorter line is
    // not read past its end.
    for (std::size_t i = 1; i < 3 && i < line.fields.size(); ++i) {
      if (!holdsNumber(line.fields[i])) {
        add(Severity::warning, "not-a-number", line.at.line, program,
            std::string(i == 1 ? "low" : "high") + " key " + quoted(line.fields[i]) +
                " holds no number: read as 0");
      }
    }
    // A reversed zone gets this finding alone, even if its keys are also out of range, since it
    // maps nothing either way.
    if (zone.lowKey > zone.highKey) {
      add(Severity::warning, "zone-empty", line.at.line, program,
          "low key " + std::to_string(zone.lowKey) + " is above high key " +
              std::to_string(zone.highKey) + ": the zone maps no key");
    } else if (zone.lowKey < 0 || zone.highKey >= kKeyCount) {
      // Clamping shows what is left of the zone. 120 to 140 still maps 120 to 127, while 130 to
      // 140 becomes 130 to 127, with low above high, and maps no key.
      const int low = std::max(zone.lowKey, 0);
      const int high = std::min(zone.highKey, kKeyCount - 1);
      add(Severity::warning, "zone-keys-outside", line.at.line, program,
          keyRange(zone.lowKey, zone.highKey) + " reach outside 0 to 127: " +
              (low <= high ? "only " + keysThat(low, high, "are") + " mapped" : "it maps no key"));
    }
  }

  std::string slotName(int slot) const {
    // Slots from sampleCount on hold no loaded sample, so there is no file name to show. With an
    // empty sample list this is true of slot 0 as well.
    if (slot >= report_.library->sampleCount) return " (an empty slot: silence)";
    return " (" + report_.library->samples[static_cast<std::size_t>(slot)].fileName + ")";
  }

  void checkIgnored(const ProgramLineReport& line) {
    // The rest of a split line is already covered by the line-split warning; its first character
    // is only where the split fell and says nothing about the line.
    if (line.at.continuesLine) return;
    const std::string_view piece = line.piece;
    const std::string_view bare = trimmed(piece);
    const int at = line.at.line;
    switch (ignoredLook(piece, !line.fields.empty())) {
      case IgnoredLook::empty:
        return;
      case IgnoredLook::blank:
        add(Severity::note, "ignored-line", at, line.target, "blank line");
        return;
      case IgnoredLook::onlyCommas:
        add(Severity::note, "ignored-line", at, line.target, "only commas: ignored");
        return;
      case IgnoredLook::markerWithBlank:
        add(Severity::warning, "marker-with-blank", at, line.target,
            quoted(piece) + " has a blank beside " + quoted(bare) + ": not a marker, and ignored");
        return;
      case IgnoredLook::markerCase:
        add(Severity::warning, "ignored-marker-case", at, line.target,
            quoted(piece) +
                " is not a marker (markers are exactly \"Program\" and \"End\"): ignored");
        return;
      case IgnoredLook::leadingBlank:
        add(Severity::warning, "ignored-leading-blank", at, line.target,
            "begins with a blank: ignored (program and zone lines begin with P or S)");
        return;
      case IgnoredLook::lowerCase:
        // front() and the substr below need a piece that is not empty, which holds because empty
        // pieces have returned above.
        add(Severity::warning, "ignored-lower-case", at, line.target,
            std::string("begins with lower-case '") + piece.front() +
                "': ignored (program and zone lines "
                "begin with capital P or S)");
        return;
      case IgnoredLook::other:
        add(Severity::note, "ignored-line", at, line.target,
            std::string("ignored: begins with ") + quoted(piece.substr(0, 1)));
        return;
    }
  }

  void checkEnd(const ProgramFileEnd& end) {
    // Zones carried over already belong to the program closed before, so only the rest are lost: 5
    // pending with 2 carried over leave 3.
    const int own = end.pendingCount - end.carriedOver;
    if (own > 0) {
      // Takes the last entries of pendingLines, so the carried-over zones must come first in that
      // list.
      std::vector<int> lines(end.pendingLines.end() - own, end.pendingLines.end());
      add(Severity::error, "zones-dropped", lines.front(), -1,
          std::to_string(own) + (own == 1 ? " zone (line " : " zones (lines ") + lineList(lines) +
              ") dropped: no end marker follows");
    }
    if (end.target < kProgramCount) {
      // Found only if a program line with values set the program still open at the end. An open
      // program that no line touched is not told.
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

// Tells whether a piece can be folded into the run instead of starting a new one. The run is
// described by its first piece, so each test below asks whether that piece's findings would hold
// for this one too.
bool programPieceJoins(const ProgramLineReport& run, const TextPosition& at, std::string_view piece,
                       ProgramLineKind kind, int fieldCount, int target) {
  if (kind != run.kind || target != run.target) return false;
  // A piece that begins a line never joins one that continues a line, as only the latter gets the
  // split warning.
  if (at.continuesLine || run.at.continuesLine) {
    // The further pieces of one split line, all ignored: one warning of the split.
    return at.continuesLine && run.at.continuesLine && kind == ProgramLineKind::ignored;
  }
  switch (kind) {
    case ProgramLineKind::startMarker:
      return true;  // the pending zones are empty already
    case ProgramLineKind::endMarker:
      // While programs are left, each end marker closes a different one and needs its own report.
      return target >= kProgramCount;  // no program left: ignored
    case ProgramLineKind::programLine:
      // No program left, or the same values again.
      return target >= kProgramCount || piece == run.piece;
    case ProgramLineKind::zoneLine:
      // An added zone has its own keys and sample, so it never shares a report.
      if (!droppedZone(run)) return false;
      // The message for a short line names its field count, which must therefore match. For a full
      // list, three fields are enough to hold both keys, so the piece was not refused as too short
      // instead.
      return run.zoneOutcome == ZoneOutcome::tooFewFields
                 ? fieldCount == static_cast<int>(run.fields.size())
                 : fieldCount >= 3;
    case ProgramLineKind::ignored:
      return ignoredAlike(run.piece, !run.fields.empty(), piece, fieldCount > 0);
  }
  return false;
}

// A new checker for each call, so lines remembered from one file cannot show up as overrides in
// another.
void checkProgramFile(FolderReport& report, const ProgramFileEnd& end) {
  ProgramFileChecker(report).run(end);
}

}  // namespace quintarello::doctor
