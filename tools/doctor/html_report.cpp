/*
 * Turns a finished FolderReport into one self-contained HTML page, writing its style, tables, SVG
 * keyboards and waveforms straight to the stream. The HtmlWriter constructor first gives a
 * diagnostic its home, the id of a program section or sample row, and write() then emits
 * diagnostics, programs, samples and a closing script. The diagnostics table links to list items
 * that writeFindings places beside the drawings, so both rest on homes_ and homed_. Key positions
 * come from keyLeft and keyRight throughout, which keeps zones, labels, keys and problem marks
 * lined up. Names, paths and messages pass through escape on their way out.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tools/doctor/report_writers.h"
#include "tools/doctor/text_format.h"
#include "tools/utf8_text.h"

namespace quintarello::doctor {

namespace {

// Sizes in SVG pixels. An octave has seven white keys and so spans 84; black keys take no width of
// their own and overlap their neighbours.
constexpr int kWhiteWidth = 12;
constexpr int kBlackWidth = 8;
constexpr int kWhiteHeight = 64;
constexpr int kBlackHeight = 40;
// The zone rectangles are drawn 4 pixels shorter than this, which leaves a gap above the keys.
constexpr int kBandHeight = 22;
constexpr int kWaveWidth = 240;
constexpr int kWaveHeight = 48;

// Text for the page, which declares UTF-8: names in a list may hold any bytes, and those that
// are not UTF-8 are shown as U+FFFD.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : tools::validUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would
        // be negative there, compare below 0x20 and turn into spaces. Tabs and line breaks do
        // become spaces.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += ' ';
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Key 0 is a C, so the remainders 1, 3, 6, 8 and 10 are the sharps; key 61 gives 1 and is black.
bool isBlackKey(int key) {
  const int pitchClass = key % 12;
  return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 ||
         pitchClass == 10;
}

// Left edge of a key in pixels.
int keyLeft(int key) {
  // Counts the white keys below this one. Key 12 has seven, so it starts at 84. Key 1 has one, and
  // as a black key it is centred on the boundary at 12: it runs from 8 to 16.
  int whites = 0;
  for (int k = 0; k < key; ++k) whites += isBlackKey(k) ? 0 : 1;
  if (isBlackKey(key)) return whites * kWhiteWidth - kBlackWidth / 2;
  return whites * kWhiteWidth;
}

int keyRight(int key) {
  return keyLeft(key) + (isBlackKey(key) ? kBlackWidth : kWhiteWidth);
}

int keyboardWidth() {
  // The extra pixel makes room for the outline of the last key, since an SVG stroke lies half
  // outside its shape.
  return keyRight(kKeyCount - 1) + 1;
}

// A hue per slot, spread by the golden angle so neighbouring slots differ.
int hueOf(int slot) {
  // Slot 1 gets 137, slot 2 gets 275, and slot 3 wraps round from 412 to 52.
  return static_cast<int>(std::fmod(slot * 137.508, 360.0));
}

// Keys outside any zone are grey whatever slot they play. Otherwise band, keys and table swatch
// share the slot's hue, with a darker shade for black keys.
std::string keyColour(int slot, bool covered, bool black) {
  if (!covered) return black ? "#555" : "#e4e4e4";
  return "hsl(" + std::to_string(hueOf(slot)) + (black ? ",55%,38%)" : ",70%,78%)");
}

// The same hue as keyColour, but dark enough to read as text on the white page.
std::string labelColour(int slot, bool covered) {
  if (!covered) return "#555";
  return "hsl(" + std::to_string(hueOf(slot)) + ",60%,30%)";
}

// Where a problem marker under a key is drawn, and its colour.
constexpr int kMarkHeight = 9;
constexpr const char* kErrorColour = "#c00";
constexpr const char* kWarningColour = "#e08000";
// Labels of zones too narrow for their text stand upright above the band, in up to this many
// lanes, so that neighbouring one-key zones (a drum kit) keep a label each.
constexpr int kLabelLanes = 3;
// A full label of 11 characters at 6 pixels needs 66, so a lane of 70 keeps labels in neighbouring
// lanes from touching.
constexpr int kLaneHeight = 70;
constexpr int kLabelChars = 11;
// Least distance in pixels between the centres of two upright labels in one lane; the equal value
// of kLabelChars is a count of characters.
constexpr int kLabelSpacing = 11;
// An estimate for the 10px text set in the page's style. Nothing here measures text, so a change
// of font size there needs a change here.
constexpr int kCharWidth = 6;

class HtmlWriter {
 public:
  // Holds references, so the report and the stream must outlive the writer. The homes are settled
  // here because the diagnostics table is written before the sections it links to.
  HtmlWriter(const FolderReport& report, std::ostream& out) : report_(report), out_(out) {
    for (std::size_t i = 0; i < report_.diagnostics.size(); ++i) {
      const Diagnostic& d = report_.diagnostics[i];
      // A program takes precedence over a slot. It must also be one of the reported programs, for
      // others get no section and a link to them would lead nowhere.
      if (d.program >= 0 && shown(d.program)) {
        homes_.push_back("program-" + std::to_string(d.program));
      } else if (d.slot >= 0 && d.file == "samples.txt" && d.slot < report_.library->sampleCount) {
        // The bound on the slot is the one writeSamples loops to, so a row with this id will
        // exist.
        homes_.push_back("slot-" + std::to_string(d.slot));
      } else {
        // The empty entry keeps homes_ in step with the diagnostics; writeDiagnostics looks it up
        // by the same index.
        homes_.emplace_back();
      }
      if (!homes_.back().empty()) homed_[homes_.back()].push_back(i);
    }
  }

  void write() {
    out_ << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         << "<title>SampleData: " << escape(report_.dataDir) << "</title>\n<style>\n"
         << "body{font:14px sans-serif;margin:1.5em;color:#222}\n"
         << "h1{font-size:1.3em}h2{font-size:1.1em;margin-top:1.6em}\n"
         << "table{border-collapse:collapse}td,th{padding:2px 8px;text-align:left;"
            "vertical-align:top}\n"
         << "tr:nth-child(even){background:#f4f4f4}\n"
         << ".error{color:#b00}.warning{color:#a60}.note{color:#666}\n"
         << ".swatch{display:inline-block;width:1em;height:1em;vertical-align:middle}\n"
         << ".beside{display:flex;flex-wrap:wrap;gap:1em;align-items:flex-start}\n"
         << "ul.findings{margin:0;padding:0.4em 0.8em 0.4em 1.6em;max-width:40em;"
            "border-left:3px solid #e08000;background:#fff8ee}\n"
         << "ul.findings li{margin:0.2em 0}\n"
         << "li:target,tr:target{outline:2px solid #48c}\n"
         << "table.diagnostics td:nth-child(-n+3){white-space:nowrap}\n"
         << "svg text{font:10px sans-serif}\n"
         << "</style></head>\n<body>\n";
    out_ << "<h1>SampleData: " << escape(report_.dataDir) << "</h1>\n<p>"
         << counted(report_.count(Severity::error), "error") << ", "
         << counted(report_.count(Severity::warning), "warning") << ", "
         << counted(report_.count(Severity::note), "note") << " (exit status "
         << report_.exitStatus() << ")</p>\n";
    writeDiagnostics();
    writePrograms();
    writeSamples();
    writeCheckScript();
    out_ << "</body></html>\n";
  }

 private:
  // Tells whether writePrograms will write a section for this program number.
  bool shown(int program) const {
    for (const ProgramReport& summary : report_.programs) {
      if (summary.index == program) return true;
    }
    return false;
  }

  // Returns raw text, which callers must escape. With five samples loaded into the list, slot 7
  // gives "7 (empty)" and its file name is not looked up.
  std::string sampleLabel(int slot) const {
    if (slot >= report_.library->sampleCount) return std::to_string(slot) + " (empty)";
    return std::to_string(slot) + " " +
           report_.library->samples[static_cast<std::size_t>(slot)].fileName;
  }

  // Every diagnostic first, worst first, each linked to where it is shown beside what it
  // concerns.
  void writeDiagnostics() {
    out_ << "<h2 id=\"diagnostics\">Diagnostics</h2>\n";
    if (report_.diagnostics.empty()) {
      out_ << "<p>None: the instrument reads this folder as it is written.</p>\n";
      return;
    }
    out_ << "<table "
            "class=\"diagnostics\"><tr><th>severity</th><th>concerns</th><th>line</th><th>message</"
            "th></tr>\n";
    // One pass per severity keeps the report's order within each group. The index i stays the
    // position in the report, which is what the anchors are built from.
    for (Severity severity : {Severity::error, Severity::warning, Severity::note}) {
      for (std::size_t i = 0; i < report_.diagnostics.size(); ++i) {
        const Diagnostic& d = report_.diagnostics[i];
        if (d.severity != severity) continue;
        out_ << "<tr class=\"" << severityName(d.severity) << "\"><td>" << severityName(d.severity)
             << "</td><td>";
        // A home that is not a shown program can only be a slot, so repeating the constructor's
        // test is enough to choose the link text. The target "d" plus i is the id writeFindings
        // gives the list item.
        if (!homes_[i].empty()) {
          out_ << "<a href=\"#d" << i << "\">"
               << (d.program >= 0 && shown(d.program) ? "program " + std::to_string(d.program)
                                                      : "slot " + escape(sampleLabel(d.slot)))
               << "</a>";
        } else {
          out_ << "the folder";
        }
        out_ << "</td><td>" << escape(d.file);
        // A line of 0 or less means that the finding concerns no particular line.
        if (d.line > 0) out_ << ":" << d.line;
        out_ << "</td><td>" << escape(d.message) << " <code>" << escape(d.code)
             << "</code></td></tr>\n";
      }
    }
    out_ << "</table>\n";
  }

  // The diagnostics whose home is `home`, as a list beside the drawing; nothing when none.
  void writeFindings(const std::string& home) {
    bool any = false;
    const auto found = homed_.find(home);
    if (found == homed_.end()) return;
    // A diagnostic has at most one home, and a home is written in one place, so the id "d" plus i
    // stays unique on the page.
    for (const std::size_t i : found->second) {
      const Diagnostic& d = report_.diagnostics[i];
      if (!any) out_ << "<ul class=\"findings\">\n";
      any = true;
      out_ << "<li id=\"d" << i << "\" class=\"" << severityName(d.severity) << "\">"
           << severityName(d.severity) << " (" << escape(d.file);
      if (d.line > 0) out_ << ":" << d.line;
      out_ << "): " << escape(d.message) << "</li>\n";
    }
    if (any) out_ << "</ul>\n";
  }

  void writePrograms() {
    out_ << "<h2>Programs</h2>\n";
    if (report_.programs.empty()) out_ << "<p>No program is defined: every key plays slot 0.</p>\n";
    for (const ProgramReport& summary : report_.programs) {
      // The summary's index is the program's own number in the bank, not its position among the
      // reported programs.
      const Program& program = report_.bank->programs[static_cast<std::size_t>(summary.index)];
      const std::string home = "program-" + std::to_string(summary.index);
      out_ << "<section class=\"program\" id=\"" << home << "\"><h3>Program " << summary.index
           << " &ldquo;" << escape(program.name) << "&rdquo;</h3>\n<p>volume "
           << fixed(program.volume, 3) << " (" << decibels(program.volume) << "), bend range "
           << program.bendRange << ", " << counted(program.zoneCount(), "zone")
           << (summary.closed ? "" : " (not closed)") << "</p>\n<div class=\"beside\"><div>\n";
      writeKeyboard(summary);
      writeRangeTable(summary);
      out_ << "</div>\n";
      // Placed outside the inner div so that the flex layout sets the findings next to the
      // keyboard and its table, or below them on a narrow window.
      writeFindings(home);
      out_ << "</div></section>\n";
    }
  }

  // For each key, the worst problem (warning or error) found with its zone or its sample, and
  // the messages, for the marks under the keyboard.
  struct KeyProblem {
    int worst = -1;  // a Severity, -1 for none
    std::string messages;
  };

  std::array<KeyProblem, kKeyCount> keyProblems(const ProgramReport& summary) const {
    // Each entry starts with worst at -1, which writeKeyboard takes as no mark.
    std::array<KeyProblem, kKeyCount> problems{};
    auto note = [&](int key, const Diagnostic& d) {
      if (d.severity == Severity::note) return;
      KeyProblem& problem = problems[static_cast<std::size_t>(key)];
      // Taking the maximum relies on Severity giving an error a higher value than a warning;
      // reordering that enum would change the colour of the marks.
      problem.worst = std::max(problem.worst, static_cast<int>(d.severity));
      if (!problem.messages.empty()) problem.messages += "\n";
      problem.messages += std::string(severityName(d.severity)) + ": " + d.message;
    };
    for (const Diagnostic& d : report_.diagnostics) {
      if (d.program == summary.index) {
        // These keys index the array unchecked, so a diagnostic must carry keys from 0 up to
        // kKeyCount - 1.
        for (int key : d.keys) note(key, d);
      } else if (d.program < 0 && d.slot >= 0 && d.file == "samples.txt") {
        // A problem in the sample list belongs to no program, so it marks whichever keys this
        // program maps to that slot. One bad sample can therefore mark a whole zone.
        for (int key = 0; key < kKeyCount; ++key) {
          if (summary.keyMap[static_cast<std::size_t>(key)] == d.slot) note(key, d);
        }
      }
    }
    return problems;
  }

  // Lanes for the upright labels of narrow ranges: -1 where the range is labelled inside the
  // band (or, with every lane crowded, only by its tooltip).
  std::vector<int> labelLanes(const ProgramReport& summary, int& lanesUsed) const {
    std::vector<int> lanes(summary.ranges.size(), -1);
    std::array<int, kLabelLanes> lastX;
    // Far enough to the left that the first label fits in any lane.
    lastX.fill(-1000);
    lanesUsed = 0;
    for (std::size_t i = 0; i < summary.ranges.size(); ++i) {
      const KeyRange& range = summary.ranges[i];
      if (!narrow(range)) continue;
      // Labels go to the lowest lane with room. For one-key ranges on keys 0 to 3 the centres are
      // 6, 12, 18 and 24: the second is too close to 6 and goes to lane 1, the third is 12 away
      // from the first and returns to lane 0, the fourth goes to lane 1. As a lane remembers just
      // its last centre, ranges must come in rising key order.
      const int centre = (keyLeft(range.low) + keyRight(range.high)) / 2;
      for (int lane = 0; lane < kLabelLanes; ++lane) {
        if (centre - lastX[static_cast<std::size_t>(lane)] >= kLabelSpacing) {
          lanes[i] = lane;
          lastX[static_cast<std::size_t>(lane)] = centre;
          lanesUsed = std::max(lanesUsed, lane + 1);
          break;
        }
      }
    }
    return lanes;
  }

  // True when fewer than four characters fit after 4 pixels of padding, which means a range under
  // 28 pixels wide. labelLanes and writeKeyboard must share this test, or a range could get two
  // labels or none.
  static bool narrow(const KeyRange& range) {
    return (keyRight(range.high) - keyLeft(range.low) - 4) / kCharWidth < 4;
  }

  void writeKeyboard(const ProgramReport& summary) {
    int lanesUsed = 0;
    const std::vector<int> lanes = labelLanes(summary, lanesUsed);
    // Only the lanes in use take up height. With two of them the band starts at 140; with none it
    // sits at the top edge.
    const int labels = lanesUsed * kLaneHeight;
    const int width = keyboardWidth();
    const int band = labels;
    const int top = band + kBandHeight;
    // The last 14 pixels hold the names of the C keys under the problem marks.
    const int height = top + kWhiteHeight + kMarkHeight + 14;
    out_ << "<svg class=\"keyboard\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
         << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height << "\">\n";
    // The band of zones, labelled by sample inside it where there is room, else upright above.
    for (std::size_t i = 0; i < summary.ranges.size(); ++i) {
      const KeyRange& range = summary.ranges[i];
      const int left = keyLeft(range.low);
      const int right = keyRight(range.high);
      const std::string label = sampleLabel(range.slot);
      out_ << "<g><title>" << escape(keyRange(range.low, range.high)) << ": slot " << escape(label)
           << (range.covered ? "" : " (no zone)") << "</title><rect x=\"" << left << "\" y=\""
           << band << "\" width=\"" << right - left << "\" height=\"" << kBandHeight - 4
           << "\" fill=\"" << keyColour(range.slot, range.covered, false) << "\" stroke=\"#888\"/>";
      // Characters that fit inside the zone: an octave of 84 pixels has room for 13, so a longer
      // label keeps 12 and ends in an ellipsis.
      const int room = (right - left - 4) / kCharWidth;
      if (!narrow(range)) {
        // Cut before escaping, so that an entity such as &amp; cannot be split. Room is at least 4
        // here, which keeps the length passed to substr positive.
        std::string shown =
            label.size() > static_cast<std::size_t>(room)
                ? label.substr(0, static_cast<std::size_t>(room - 1)) + "\xE2\x80\xA6"
                : label;
        out_ << "<text x=\"" << left + 3 << "\" y=\"" << band + kBandHeight - 8 << "\">"
             << escape(shown) << "</text>";
      } else if (lanes[i] >= 0) {
        const std::string shown =
            label.size() > static_cast<std::size_t>(kLabelChars)
                ? label.substr(0, static_cast<std::size_t>(kLabelChars - 1)) + "\xE2\x80\xA6"
                : label;
        const int centre = (left + right) / 2;
        // Lane 0 ends 3 pixels above the band and each higher lane starts 70 further up. With the
        // band at 140, lanes 0 and 1 start at 137 and 67.
        const int bottom = band - 3 - lanes[i] * kLaneHeight;
        // A leader from a raised label down to its zone, between the labels of lower lanes.
        if (lanes[i] > 0) {
          // The ".5" is appended to a whole number, which puts the thin line in the middle of a
          // pixel column.
          out_ << "<line x1=\"" << centre << ".5\" x2=\"" << centre << ".5\" y1=\"" << bottom
               << "\" y2=\"" << band << "\" stroke=\"" << labelColour(range.slot, range.covered)
               << "\" stroke-width=\"0.6\" stroke-dasharray=\"2 2\"/>";
        }
        // Rotated text reads upwards from its anchor with the letters to the left of it; the shift
        // of 4 brings them over the centre of the zone.
        out_ << "<text transform=\"translate(" << centre + 4 << " " << bottom
             << ") rotate(-90)\" fill=\"" << labelColour(range.slot, range.covered) << "\">"
             << escape(shown) << "</text>";
      }
      out_ << "</g>\n";
    }
    // White keys first, then black: SVG paints later shapes on top, and a white key drawn later
    // would hide half of its black neighbour.
    for (int pass = 0; pass < 2; ++pass) {
      for (int key = 0; key < kKeyCount; ++key) {
        const bool black = isBlackKey(key);
        if (black != (pass == 1)) continue;
        const int slot = summary.keyMap[static_cast<std::size_t>(key)];
        // Stays false for a key that lies in none of the ranges, which is then drawn grey.
        bool covered = false;
        for (const KeyRange& range : summary.ranges) {
          if (key >= range.low && key <= range.high) covered = range.covered;
        }
        out_ << "<rect x=\"" << keyLeft(key) << "\" y=\"" << top << "\" width=\""
             << (black ? kBlackWidth : kWhiteWidth) << "\" height=\""
             << (black ? kBlackHeight : kWhiteHeight) << "\" fill=\""
             << keyColour(slot, covered, black) << "\" stroke=\"#333\"><title>key " << key
             << ": slot " << escape(sampleLabel(slot)) << "</title></rect>\n";
      }
    }
    // A triangle under each key with a problem, red for an error, orange for a warning.
    const auto problems = keyProblems(summary);
    const int markTop = top + kWhiteHeight + 1;
    for (int key = 0; key < kKeyCount; ++key) {
      const KeyProblem& problem = problems[static_cast<std::size_t>(key)];
      if (problem.worst < 0) continue;
      const int centre = (keyLeft(key) + keyRight(key)) / 2;
      // Starts at the tip, goes down to the right and back along a base 8 pixels wide, so the
      // triangle points up at its key.
      out_ << "<path class=\"problem\" d=\"M" << centre << " " << markTop << "l4 "
           << kMarkHeight - 1 << "h-8z\" fill=\""
           << (problem.worst == static_cast<int>(Severity::error) ? kErrorColour : kWarningColour)
           << "\"><title>key " << key << "\n"
           << escape(problem.messages) << "</title></path>\n";
    }
    for (int key = 0; key < kKeyCount; key += 12) {
      // Key 0 is labelled C-1, and key 60 becomes 60 / 12 - 1, or C4.
      out_ << "<text x=\"" << keyLeft(key) + 1 << "\" y=\"" << markTop + kMarkHeight + 10 << "\">C"
           << key / 12 - 1 << "</text>";
    }
    out_ << "\n</svg>\n";
  }

  void writeRangeTable(const ProgramReport& summary) {
    out_ << "<table><tr><th>keys</th><th>slot</th><th>sample</th><th>name</th></tr>\n";
    for (const KeyRange& range : summary.ranges) {
      const bool filled = range.slot < report_.library->sampleCount;
      // The reference is taken before filled is consulted, so a range's slot must be a valid index
      // into samples even when it holds no sample.
      const Sample& sample = report_.library->samples[static_cast<std::size_t>(range.slot)];
      out_ << "<tr><td>" << keySpan(range.low, range.high) << "</td><td><span class=\"swatch\" "
           << "style=\"background:" << keyColour(range.slot, range.covered, false) << "\"></span> "
           << "<a href=\"#slot-" << range.slot << "\">" << range.slot << "</a></td><td>"
           << (filled ? escape(sample.fileName) : "(empty)") << "</td><td>"
           << (filled ? escape(sample.name) : "") << (range.covered ? "" : " <em>no zone</em>")
           << "</td></tr>\n";
    }
    out_ << "</table>\n";
  }

  void writeSamples() {
    out_ << "<h2>Samples</h2>\n<table><tr><th>slot</th><th>file</th><th>name</th><th>format"
         << "</th><th>waveform as played</th><th>diagnostics</th></tr>\n";
    for (int slot = 0; slot < report_.library->sampleCount; ++slot) {
      const Sample& sample = report_.library->samples[static_cast<std::size_t>(slot)];
      const int line = sampleLineOfSlot(report_, slot);
      // The test for a line comes first because it guards the two lookups after it. A failure of
      // none is not enough by itself; the wave must also have been reported.
      const bool loaded =
          line >= 0 &&
          report_.sampleLines[static_cast<std::size_t>(line)].wave.failure == WaveFailure::none &&
          report_.sampleLines[static_cast<std::size_t>(line)].wave.reported;
      out_ << "<tr id=\"slot-" << slot << "\"><td>" << slot << "</td><td>"
           << escape(sample.fileName) << "</td><td>" << escape(sample.name) << "</td><td>"
           << (loaded ? escape(formatText(sample)) : "<span class=\"error\">not loaded</span>")
           << "</td><td>";
      // Also called for a sample that did not load; with no frames it draws just the box and the
      // middle line.
      writeWave(sample);
      out_ << "</td><td>";
      writeFindings("slot-" + std::to_string(slot));
      out_ << "</td></tr>\n";
    }
    out_ << "</table>\n";
  }

  // Minimum and maximum of each column, on the 16-bit scale the instrument plays by.
  void writeWave(const Sample& sample) {
    out_ << "<svg class=\"wave\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWaveWidth
         << "\" height=\"" << kWaveHeight << "\" viewBox=\"0 0 " << kWaveWidth << " " << kWaveHeight
         << "\"><rect width=\"" << kWaveWidth << "\" height=\"" << kWaveHeight
         << "\" fill=\"#fafafa\" stroke=\"#ccc\"/><line x1=\"0\" x2=\"" << kWaveWidth << "\" y1=\""
         << kWaveHeight / 2 << "\" y2=\"" << kWaveHeight / 2 << "\" stroke=\"#ddd\"/>";
    const std::uint32_t frames = sample.frameCount();
    // Anything but mono is drawn as two channels, which is also how many colours there are.
    const int channels = sample.channels == 1 ? 1 : 2;
    static constexpr const char* kColours[] = {"#2a6fb0", "#c0504d"};
    for (int channel = 0; channel < channels && frames > 0; ++channel) {
      out_ << "<path fill=\"none\" stroke=\"" << kColours[channel]
           << "\" stroke-opacity=\"0.8\" d=\"";
      for (int x = 0; x < kWaveWidth; ++x) {
        // Widened to 64 bits because frames times 240 can exceed 32 bits. With 48000 frames,
        // column 1 covers frames 200 to 399.
        const std::uint64_t begin = static_cast<std::uint64_t>(frames) * x / kWaveWidth;
        std::uint64_t end = static_cast<std::uint64_t>(frames) * (x + 1) / kWaveWidth;
        // With fewer frames than columns the range can be empty. For 100 frames column 0 would run
        // from 0 to 0; it takes frame 0 instead, and neighbouring columns may repeat a frame.
        if (end <= begin) end = begin + 1;
        if (begin >= frames) break;
        // Starts with the limits swapped, so the first frame read replaces both.
        int low = 32767;
        int high = -32768;
        for (std::uint64_t i = begin; i < end && i < frames; ++i) {
          const int value = sample.getFrame(static_cast<std::uint32_t>(i), channel);
          low = std::min(low, value);
          high = std::max(high, value);
        }
        const double half = kWaveHeight / 2.0;
        // Full scale fills the box from the middle at 24: a high of 16384 lands at 12, a low of
        // -32768 at 48.
        const double top = half - high / 32768.0 * half;
        const double bottom = half - low / 32768.0 * half;
        // Silence would give a line of no length; the half pixel keeps it visible.
        out_ << "M" << x << ".5 " << fixed(top, 1) << "V" << fixed(std::max(bottom, top + 0.5), 1);
      }
      out_ << "\"/>";
    }
    out_ << "</svg>";
  }

  // Marks the page once every drawing has a size, so a headless browser can tell it rendered.
  void writeCheckScript() {
    // The result goes into attributes on the body: script errors are collected in data-errors, and
    // data-rendered reads for example "ok 2 5" for two keyboards and five waveforms. The selectors
    // depend on the class names keyboard and wave used above.
    out_ << "<script>\n"
         << "window.addEventListener('error',function(e){document.body.setAttribute("
            "'data-errors',(document.body.getAttribute('data-errors')||'')+e.message+';');});\n"
         << "window.addEventListener('load',function(){\n"
         << "  var boards=document.querySelectorAll('svg.keyboard'),"
            "waves=document.querySelectorAll('svg.wave'),ok=true;\n"
         << "  [].forEach.call(boards,function(s){var b=s.getBoundingClientRect();"
            "if(!(b.width>0&&b.height>0))ok=false;});\n"
         << "  [].forEach.call(waves,function(s){var b=s.getBoundingClientRect();"
            "if(!(b.width>0&&b.height>0))ok=false;});\n"
         << "  document.body.setAttribute('data-rendered',(ok?'ok':'bad')+' '+boards.length+' '"
            "+waves.length);\n"
         << "});\n</script>\n";
  }

  const FolderReport& report_;
  std::ostream& out_;
  std::vector<std::string> homes_;  ///< per diagnostic, the id of what it concerns; empty for none
  /// Per home, its diagnostics in report order.
  std::map<std::string, std::vector<std::size_t>> homed_;
};

}  // namespace

void writeHtml(const FolderReport& report, std::ostream& out) {
  HtmlWriter(report, out).write();
}

}  // namespace quintarello::doctor
