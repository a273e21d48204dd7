// What the second level of the set format made of a folder: extensions.txt line by line, and
// every attribute field of the sample and zone lines of an extended set.

#include <string>

#include "samples/set_extensions.h"
#include "tools/doctor/folder_checks.h"
#include "tools/doctor/text_format.h"

namespace quintarello::doctor {

namespace {

// Appends at the end, so right after a call diagnostics.back() is the new finding, which
// checkExtensionLines relies on when it extends a message. A slot of -1 means the finding concerns
// no slot; program, keys, lastLine and lineCount keep their defaults.
void add(FolderReport& report, Severity severity, Diagnostic::Section section, const char* file,
         const char* code, int line, int slot, std::string message) {
  Diagnostic d;
  d.severity = severity;
  d.section = section;
  d.code = code;
  d.file = file;
  d.line = line;
  d.slot = slot;
  d.message = std::move(message);
  report.diagnostics.push_back(std::move(d));
}

// Turns each report into at most one diagnosis, placed at the report's first line. A refused
// version line is an error because it costs the set all its extensions; the other troubles cost
// one setting and are warnings.
void checkExtensionLines(FolderReport& report) {
  using Section = Diagnostic::Section;
  for (const ExtensionLineReport& line : report.extensionLines) {
    const int at = line.at.line;
    // Taken before the switch so that growth afterwards shows this report added a finding. Without
    // it, a run of comments, which also has a lineCount above 1, would add its suffix to an
    // earlier line's diagnosis.
    const std::size_t findings = report.diagnostics.size();
    switch (line.kind) {
      case ExtensionLineKind::refusedVersion:
        add(report, Severity::error, Section::extensions, kExtensionsFile, "extensions-version", at,
            -1,
            "the first line is " + quoted(line.piece) + ", not \"extensions," +
                std::to_string(kExtensionsVersion) +
                "\": the set plays plain, and nothing else of the file is read");
        break;
      case ExtensionLineKind::clamped:
        add(report, Severity::warning, Section::extensions, kExtensionsFile, "extensions-clamped",
            at, -1, quoted(line.piece) + ": a value outside its range, held to the nearest");
        break;
      case ExtensionLineKind::unknownKeyword:
        add(report, Severity::warning, Section::extensions, kExtensionsFile, "extensions-unknown",
            at, -1, quoted(line.piece) + ": a keyword this player does not know, ignored");
        break;
      case ExtensionLineKind::malformed:
        add(report, Severity::warning, Section::extensions, kExtensionsFile, "extensions-malformed",
            at, -1,
            quoted(line.piece) +
                ": values missing, too many, or not plain decimal numbers; ignored");
        break;
      // Version lines, settings taken as written, comments and lines not read give nothing to
      // tell.
      default:
        break;
    }
    // The same line again and again: told once.
    if (line.lineCount > 1 && report.diagnostics.size() > findings) {
      report.diagnostics.back().message += alikeSuffix(line.lineCount, line.lastLine);
      markRun(report.diagnostics.back(), line.lastLine, line.lineCount);
    }
  }
}

// Serves both text files: the caller names the section, file and slot. Every field not simply
// taken gets its own warning, so one line with three bad fields yields three findings at the same
// line number.
void checkAttributes(FolderReport& report, Diagnostic::Section section, const char* file, int line,
                     int slot, const std::vector<AttributeReport>& attributes) {
  for (const AttributeReport& attribute : attributes) {
    const std::string field = quoted(attribute.field);
    switch (attribute.outcome) {
      case AttributeOutcome::taken:
        break;
      case AttributeOutcome::clamped:
        add(report, Severity::warning, section, file, "attribute-clamped", line, slot,
            field + ": outside its range (or not whole), held to the nearest allowed value");
        break;
      case AttributeOutcome::unknownName:
        add(report, Severity::warning, section, file, "attribute-unknown", line, slot,
            field + ": an attribute this player does not know, ignored");
        break;
      case AttributeOutcome::malformed:
        add(report, Severity::warning, section, file, "attribute-malformed", line, slot,
            field + ": not name=number with a plain decimal number, ignored");
        break;
      case AttributeOutcome::continuation:
        add(report, Severity::warning, section, file, "attribute-on-continuation", line, slot,
            field + ": on the part of a line past " + std::to_string(kLinePieceLength) +
                " characters, ignored (a plain player may read that part as a line)");
        break;
    }
  }
}

}  // namespace

// Works only from what the readers recorded, so it must run after both files are read. Findings
// are appended in the order extensions, samples, programs.
void checkExtensions(FolderReport& report) {
  checkExtensionLines(report);
  for (const SampleLineReport& line : report.sampleLines) {
    checkAttributes(report, Diagnostic::Section::sampleList, "samples.txt", line.at.line, line.slot,
                    line.attributes);
    if (line.loopRefused) {
      // An error, unlike the attribute warnings, so it alone raises exitStatus to 2.
      add(report, Severity::error, Diagnostic::Section::sampleList, "samples.txt", "loop-past-end",
          line.at.line, line.slot,
          "loop end " + std::to_string(line.loopEndAsked) + " lies past the sample's " +
              std::to_string(line.frameCount) + " frames: the sample plays unlooped");
    }
  }
  for (const ProgramLineReport& line : report.programLines) {
    // Program file lines fill no sample slot, hence -1.
    checkAttributes(report, Diagnostic::Section::programFile, "programs.txt", line.at.line, -1,
                    line.attributes);
  }
}

}  // namespace quintarello::doctor
