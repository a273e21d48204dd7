#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "samples/set_extensions.h"
#include "samples/text_file.h"
#include "tools/doctor/report_writers.h"
#include "tools/doctor/text_format.h"

namespace quintarello::doctor {

namespace {

using Section = Diagnostic::Section;

// Keeps references to the report and the stream, and indices into the report's diagnostics. Both
// objects must outlive the writer, and the diagnostics must not be added to or reordered while it
// is in use.
class TextWriter {
 public:
  TextWriter(const FolderReport& report, std::ostream& out) : report_(report), out_(out) {
    // The diagnostics of file lines, by section and line, each line's in report order: a
    // list of a million lines looks each line's up in its own step, not by a scan of all.
    for (std::size_t i = 0; i < report_.diagnostics.size(); ++i) {
      if (report_.diagnostics[i].line > 0) lineDiagnostics_.push_back(i);
    }
    // The checks add them mostly in this order already: then nothing is left to sort.
    const auto before = [this](std::size_t a, std::size_t b) { return placeOf(a) < placeOf(b); };
    // The sort must be stable: findings at the same line compare equal, and their order in the
    // report is the order in which they should be read.
    if (!std::is_sorted(lineDiagnostics_.begin(), lineDiagnostics_.end(), before))
      std::stable_sort(lineDiagnostics_.begin(), lineDiagnostics_.end(), before);
  }

  // Sections that print line findings share one cursor. Calling them in another order would cost a
  // search in diagnosticsAt but would not lose a finding.
  void write() {
    out_ << "SampleData: " << report_.dataDir << "\n";
    writeExtensions();
    writeSampleList();
    writeProgramFile();
    writePrograms();
    writeFolderDiagnostics();
    if (!report_.userMessages.empty()) {
      out_ << "\nMessages the module would show:\n";
      for (const std::string& message : report_.userMessages)
        out_ << "  Error: " << message << "\n";
    }
    // The counts and the exit status come from the report itself, so this line cannot drift from
    // what its other users are told.
    out_ << "\n"
         << counted(report_.count(Severity::error), "error") << ", "
         << counted(report_.count(Severity::warning), "warning") << ", "
         << counted(report_.count(Severity::note), "note") << " (exit status "
         << report_.exitStatus() << ")\n";
  }

 private:
  // The sort key of a diagnostic. Pairs compare by section first and by line second, so the lines
  // of one file stay together.
  std::pair<Section, int> placeOf(std::size_t diagnostic) const {
    const Diagnostic& d = report_.diagnostics[diagnostic];
    return {d.section, d.line};
  }

  // The report asks line after line, in rising order: each look-up goes on from where the
  // last one stopped, and only a step back searches.
  void diagnosticsAt(Section section, int line) { diagnosticsAt(section, line, line); }

  // Those at lines `line` to `lastLine`, for a report of a run of lines.
  void diagnosticsAt(Section section, int line, int lastLine) {
    const std::pair<Section, int> place{section, line};
    const std::pair<Section, int> last{section, lastLine};
    std::size_t at = nextLineDiagnostic_;
    if (at > 0 && !(placeOf(lineDiagnostics_[at - 1]) < place)) {
      at = static_cast<std::size_t>(
          std::lower_bound(
              lineDiagnostics_.begin(), lineDiagnostics_.end(), place,
              [this](std::size_t d, const std::pair<Section, int>& p) { return placeOf(d) < p; }) -
          lineDiagnostics_.begin());
    }
    while (at < lineDiagnostics_.size() && placeOf(lineDiagnostics_[at]) < place) ++at;
    // Written as "not past the last place" because the finding at the last line itself belongs to
    // the range.
    for (; at < lineDiagnostics_.size() && !(last < placeOf(lineDiagnostics_[at])); ++at)
      writeDiagnostic(report_.diagnostics[lineDiagnostics_[at]], "      ");
    // Left on the first finding after the range, where the call for a later line picks up.
    nextLineDiagnostic_ = at;
  }

  // The code in brackets at the end is the fixed name of the finding; the message before it varies
  // with the file.
  void writeDiagnostic(const Diagnostic& d, const char* indent) {
    out_ << indent << severityName(d.severity) << ": " << d.message << " [" << d.code << "]\n";
  }

  // True when the next report is another piece of the same file line.
  template <typename Lines>
  static bool lineGoesOn(const Lines& lines, std::size_t i) {
    // The bounds test comes first, so the last report, which has no successor, gives false.
    return i + 1 < lines.size() && lines[i + 1].at.continuesLine;
  }

  void writeExtensions() {
    const SetExtensions& set = report_.library->extensions;
    out_ << "\n" << kExtensionsFile << ": " << report_.extensionsPath << "\n";
    // A missing extensions file is a normal state, not a failure, so the section says what a plain
    // set lacks and ends.
    if (!report_.extensionsOpened) {
      out_ << "  absent: a plain set (no loops, release times, velocity layers, pan, pedal)\n";
      return;
    }
    for (const ExtensionLineReport& line : report_.extensionLines) {
      // A "+" after the line number marks a piece that continues a line split for its length.
      out_ << "  " << kExtensionsFile << ":" << line.at.line << (line.at.continuesLine ? "+" : "");
      if (line.lastLine != line.at.line) out_ << " to " << line.lastLine;
      out_ << "  " << quoted(line.piece) << ": " << extensionLineKindName(line.kind);
      if (line.lineCount > 1) out_ << " (" << counted(line.lineCount, "line") << ")";
      out_ << "\n";
      diagnosticsAt(Section::extensions, line.at.line);
    }
    // The lines above are listed even when the set is not enabled; the settings below would have
    // no effect then and are left out.
    if (!set.enabled) {
      out_ << "  the set plays plain: every attribute field is ignored\n";
      return;
    }
    // Indexed by the numeric value of set.curve, so the names must stay in the order of its
    // enumerators.
    const char* curves[] = {"linear", "soundfont (velocity/127 squared)", "table"};
    // Velocity 16 serves as a sample of how steep the curve is. A gain of (16/127) squared, about
    // 0.0159, prints as -36.0 dB, and a linear 16/127 as -18.0 dB.
    out_ << "  an extended set: " << set.voices << " voices, velocity curve "
         << curves[static_cast<int>(set.curve)] << ", velocity 16 at "
         << fixed(20.0 * std::log10(set.velocityGain[16]), 1) << " dB, "
         << (set.rate > 0.0
                 ? "made for " + fixed(set.rate, 0) + " Hz: plays at its pitch at any host rate"
                 : std::string("no rate stated: the host's rate changes the pitch"))
         << "\n";
  }

  // The attribute fields a line of an extended set had taken.
  void writeAttributes(const std::vector<AttributeReport>& attributes) {
    std::string taken;
    for (const AttributeReport& attribute : attributes) {
      // A clamped attribute was still applied, with its value limited, so it counts as taken.
      // Other outcomes had no effect and are not shown here.
      if (attribute.outcome != AttributeOutcome::taken &&
          attribute.outcome != AttributeOutcome::clamped)
        continue;
      taken += (taken.empty() ? "" : " ") + attribute.field;
    }
    if (!taken.empty()) out_ << "      takes " << taken << "\n";
  }

  void writeSampleList() {
    out_ << "\nsamples.txt: " << report_.sampleListPath << "\n";
    if (!report_.sampleListOpened) {
      out_ << "  cannot be opened\n";
      diagnosticsOf(Section::sampleList, 0);
      return;
    }
    out_ << "  " << counted(report_.library->sampleCount, "entry", "entries") << " read\n";
    const auto& lines = report_.sampleLines;
    bool notListedShown = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const SampleLineReport& line = lines[i];
      // The uncounted gap of lines lies before the refused entry, so it is written first to keep
      // the line numbers rising. The flag stops it from being written again after the loop.
      if (line.slot >= kSampleSlots) {
        writeNotListed();  // the lines before the entry refused
        notListedShown = true;
      }
      out_ << "  samples.txt:" << line.at.line << (line.at.continuesLine ? "+" : "");
      if (line.lastLine != line.at.line) out_ << " to " << line.lastLine;
      out_ << "  ";
      // A run of skipped pieces comes before the test for a negative slot, which it would also
      // pass, because its counts need the longer description.
      if (line.pieceCount > 1) {
        writeSkippedRun(line);
      } else if (line.slot < 0) {
        out_ << (line.piece.empty() ? "blank"
                                    : "skipped (" + counted(line.fieldCount, "field") + ")")
             << "\n";
      } else if (line.slot >= kSampleSlots) {
        out_ << "past the last slot: ignored\n";
      } else {
        // Here the slot is at least 0 and below kSampleSlots, which writeEntry relies on when it
        // indexes the library.
        writeEntry(line);
      }
      writeAttributes(line.attributes);
      // A line's diagnostics come after its last piece; a run's lines before that line's, here.
      if (!lineGoesOn(lines, i)) {
        diagnosticsAt(Section::sampleList, line.at.line, line.lastLine);
      } else if (line.lastLine > line.at.line) {
        diagnosticsAt(Section::sampleList, line.at.line, line.lastLine - 1);
      }
    }
    // No entry was refused, so the lines left out, if there were some, come at the end of the
    // list.
    if (!notListedShown) writeNotListed();
    if (report_.bytesNotRead > 0) {
      out_ << "  samples.txt from byte " << report_.readStoppedAt << "  "
           << counted(report_.bytesNotRead, "byte")
           << " not read: the instrument reads nothing past the last slot's line\n";
    }
    // Findings on the list as a whole, such as its unread rest, close the section.
    diagnosticsOf(Section::sampleList, 0);
  }

  void writeNotListed() {
    // Both callers leave this test to the method, so a list without such lines prints nothing.
    if (report_.linesNotListed == 0) return;
    out_ << "  samples.txt:" << report_.firstLineNotListed << " to " << report_.lastLineNotListed
         << "  " << counted(report_.linesNotListed, "more line")
         << " after the last slot was filled: ignored, not listed\n";
  }

  // "5 lines in 6 pieces: 1 blank, 5 skipped (1 field); 1 line longer than 254 characters"
  void writeSkippedRun(const SampleLineReport& run) {
    out_ << counted(run.lineCount, "line");
    if (run.pieceCount != run.lineCount) out_ << " in " << counted(run.pieceCount, "piece");
    out_ << ":";
    const char* separator = " ";
    // Three fields would have made an entry, so a run can hold only pieces of 0, 1 or 2 fields,
    // and the number is the index of its count.
    for (int fields = 0; fields < 3; ++fields) {
      const std::int64_t count = run.skipped.count[static_cast<std::size_t>(fields)];
      if (count == 0) continue;
      out_ << separator << count << " "
           << (fields == 0 ? "blank" : "skipped (" + counted(fields, "field") + ")");
      // The first kind follows the colon after a space, later ones after a comma, whichever kinds
      // turn out to be present.
      separator = ", ";
    }
    if (run.skipped.splitLines > 0) {
      out_ << "; " << counted(run.skipped.splitLines, "line") << " longer than " << kLinePieceLength
           << " characters";
    }
    out_ << "\n";
  }

  // The caller has made sure that the slot lies in the library's range.
  void writeEntry(const SampleLineReport& line) {
    const Sample& sample = report_.library->samples[static_cast<std::size_t>(line.slot)];
    // The key is worked out from the entry's third field, while the frequency beside it is the one
    // held by the loaded sample, so the two can be compared.
    const int key = rootKeyOf(line);
    out_ << "slot " << line.slot << "  " << sample.fileName << "  " << quoted(sample.name)
         << "  root key " << key << " (" << fixed(sample.rootFrequency, 2) << " Hz)\n";
    out_ << "      ";
    // Format and tuning are printed only for a file that loaded; otherwise the reason takes their
    // place.
    if (line.wave.reported && line.wave.failure == WaveFailure::none) {
      out_ << formatText(sample) << "; "
           << signedFixed(centsAtHostRate(sample.sampleRate, 44100), 1) << " cents at 44100, "
           << signedFixed(centsAtHostRate(sample.sampleRate, 48000), 1) << " cents at 48000";
      // The same comparison that makes checkWave report wave-cut-short, so the mark and the
      // finding appear together.
      if (line.wave.bytesRead < sample.dataBytes) out_ << "; cut short";
      out_ << "\n";
    } else {
      out_ << "not loaded: "
           << (line.wave.reported ? waveFailureText(line.wave.failure) : "not read")
           << "; plays silence\n";
    }
  }

  void writeProgramFile() {
    out_ << "\nprograms.txt: " << report_.programFilePath << "\n";
    if (!report_.programFileOpened) {
      out_ << "  cannot be opened\n";
      diagnosticsOf(Section::programFile, 0);
      return;
    }
    const auto& lines = report_.programLines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const ProgramLineReport& line = lines[i];
      out_ << "  programs.txt:" << line.at.line << (line.at.continuesLine ? "+" : "");
      if (line.lastLine != line.at.line) out_ << " to " << line.lastLine;
      out_ << "  " << describe(line);
      // "ignored (5 lines)": pieces told alike, one report; "(3 pieces)" of one split line,
      // "(2 lines in 4 pieces)" of the further pieces of split lines.
      if (line.pieceCount > 1) {
        out_ << " (";
        // Lines are left out when the pieces all belong to one split line, and pieces are left out
        // when the run starts at the beginning of a line.
        if (!line.at.continuesLine || line.lineCount > 1) out_ << counted(line.lineCount, "line");
        if (line.at.continuesLine && line.lineCount > 1) out_ << " in ";
        if (line.at.continuesLine) out_ << counted(line.pieceCount, "piece");
        out_ << ")";
      }
      out_ << "\n";
      writeAttributes(line.attributes);
      // A run's findings are all at its first line; the runs of one stretch of lines overlap,
      // so the next report may be a piece of a later line.
      const bool lineGoesOnNext = lineGoesOn(lines, i) && lines[i + 1].at.line == line.at.line;
      if (!lineGoesOnNext) diagnosticsAt(Section::programFile, line.at.line);
    }
    diagnosticsOf(Section::programFile, 0);
  }

  // Gives one phrase for each kind of line. Cases that found no program left return early, because
  // their target is no index into the bank.
  std::string describe(const ProgramLineReport& line) const {
    const bool pastLast = line.target >= kProgramCount;
    switch (line.kind) {
      case ProgramLineKind::startMarker:
        return "start marker: pending zones emptied";
      case ProgramLineKind::endMarker:
        // A negative closedProgram means that the marker came after the last program was used up.
        if (line.closedProgram < 0) return "end marker: no program left, ignored";
        return "end marker: closes program " + std::to_string(line.closedProgram) + " with " +
               counted(line.zoneCount, "zone") +
               (line.carriedOver > 0 ? " (" + std::to_string(line.carriedOver) + " carried over)"
                                     : std::string());
      case ProgramLineKind::programLine: {
        // Must return before the next line, which uses the target as an index into the bank's
        // programs.
        if (pastLast) return "program line: no program left, ignored";
        const Program& program = report_.bank->programs[static_cast<std::size_t>(line.target)];
        std::string text = "program line for program " + std::to_string(line.target);
        // Fields are optional from the end, so each is tested by the number present. The volume is
        // shown as written and then as read: "0.8" gives "volume 0.8 (-1.9 dB)". The name comes
        // from the bank and not from the field, so it is shown as it was stored.
        if (line.fields.size() > 1) {
          text += ": volume " + line.fields[1] + " (" + decibels(readVolume(line)) + ")";
        }
        if (line.fields.size() > 2) text += ", bend range " + line.fields[2];
        if (line.fields.size() > 3) text += ", name " + quoted(program.name);
        return text;
      }
      case ProgramLineKind::zoneLine: {
        // Without a zone report the outcome and the zone's keys cannot be relied on, so just the
        // kind is named.
        if (!line.zoneReported) return "zone line";
        switch (line.zoneOutcome) {
          case ZoneOutcome::tooFewFields:
            return "zone line: too few fields, no zone";
          case ZoneOutcome::pendingListFull:
            return "zone line: 128 zones pending, ignored";
          // The zone added and the zone with no such sample both have keys and a slot to show; the
          // latter is marked at the end.
          default:
            return "zone " + keyRange(line.zone.lowKey, line.zone.highKey) + " -> " +
                   slotLabel(report_, line.zone.sampleIndex) +
                   (line.zoneOutcome == ZoneOutcome::added ? "" : " (no such sample)");
        }
      }
      case ProgramLineKind::ignored:
        return line.piece.empty() ? "blank" : "ignored";
    }
    // Reached only by a value outside the cases above; each of those returns by itself.
    return "";
  }

  static double readVolume(const ProgramLineReport& line);

  void diagnosticsOf(Section section, int line) {
    for (const Diagnostic& d : report_.diagnostics) {
      if (d.section == section && d.line == line) writeDiagnostic(d, "  ");
    }
  }

  void writePrograms() {
    out_ << "\nPrograms\n";
    // Starting at -1 makes the closing line cover the programs from 0 on when none is reported.
    int lastShown = -1;
    for (const ProgramReport& summary : report_.programs) {
      const Program& program = report_.bank->programs[static_cast<std::size_t>(summary.index)];
      out_ << "  program " << summary.index << " " << quoted(program.name) << ": volume "
           << fixed(program.volume, 3) << " (" << decibels(program.volume) << "), bend range "
           << program.bendRange << ", " << counted(program.zoneCount(), "zone")
           << (summary.closed ? "" : " (not closed: no zones)") << "\n";
      for (const KeyRange& range : summary.ranges) {
        std::string keys = keySpan(range.low, range.high);
        // Pads the keys to 11 characters so that the slots line up: "60 to 64" has 8 and gets 3
        // spaces. The maximum keeps a longer text from being cut.
        keys.resize(std::max<std::size_t>(keys.size(), 11), ' ');
        out_ << "      " << keys << slotLabel(report_, range.slot);
        // A zone can point to a slot that the list did not fill; such a slot has no name to print.
        if (range.slot < report_.library->sampleCount) {
          out_ << "  "
               << quoted(report_.library->samples[static_cast<std::size_t>(range.slot)].name);
        }
        // Marks keys that no zone covers; the slot shown is still the one they play.
        if (!range.covered) out_ << "  (no zone)";
        out_ << "\n";
      }
      for (const Diagnostic& d : report_.diagnostics) {
        // Key map findings belong to a program and not to a file line, so they are matched by its
        // index.
        if (d.section == Section::keyMap && d.program == summary.index) {
          writeDiagnostic(d, "      ");
        }
      }
      lastShown = std::max(lastShown, summary.index);
    }
    // Programs after the highest one reported share the default settings and are told in one line
    // instead of one each.
    if (lastShown + 1 < kProgramCount) {
      out_ << "  programs " << keySpan(lastShown + 1, kProgramCount - 1)
           << ": \"Default\", volume 1.000 (0.0 dB), bend range 2, no zones: every key plays "
           << slotLabel(report_, 0) << "\n";
    }
  }

  void writeFolderDiagnostics() {
    bool any = false;
    for (const Diagnostic& d : report_.diagnostics) {
      // Key map findings with a negative program concern the folder as a whole; those with a
      // program were printed under it.
      if (d.section != Section::keyMap || d.program >= 0) continue;
      // The heading waits for the first finding, so a folder without one shows no empty section.
      if (!any) out_ << "\nFolder\n";
      any = true;
      writeDiagnostic(d, "  ");
    }
  }

  const FolderReport& report_;
  std::ostream& out_;
  /// Indices into report_.diagnostics of those at a file line, by (section, line).
  std::vector<std::size_t> lineDiagnostics_;
  std::size_t nextLineDiagnostic_ = 0;  ///< where diagnosticsAt stopped
};

// Reads the volume field with readFloat, so that the decibels shown follow the number as read and
// not the text. A line without the field gives 0, which decibels would print as "-inf dB".
double TextWriter::readVolume(const ProgramLineReport& line) {
  return line.fields.size() > 1 ? static_cast<double>(readFloat(line.fields[1])) : 0.0;
}

}  // namespace

// Builds the index and writes the report in one pass; nothing is kept for a later call.
void writeText(const FolderReport& report, std::ostream& out) {
  TextWriter(report, out).write();
}

}  // namespace quintarello::doctor
