#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "tools/doctor/report_writers.h"
#include "tools/doctor/text_format.h"

namespace quintarello::doctor {

namespace {

constexpr int kWhiteWidth = 12;
constexpr int kBlackWidth = 8;
constexpr int kWhiteHeight = 64;
constexpr int kBlackHeight = 40;
constexpr int kBandHeight = 22;
constexpr int kWaveWidth = 240;
constexpr int kWaveHeight = 48;

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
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
        if (static_cast<unsigned char>(c) < 0x20) {
          out += ' ';
        } else {
          out += c;
        }
    }
  }
  return out;
}

bool isBlackKey(int key) {
  const int pitchClass = key % 12;
  return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 ||
         pitchClass == 10;
}

// Left edge of a key in pixels.
int keyLeft(int key) {
  int whites = 0;
  for (int k = 0; k < key; ++k) whites += isBlackKey(k) ? 0 : 1;
  if (isBlackKey(key)) return whites * kWhiteWidth - kBlackWidth / 2;
  return whites * kWhiteWidth;
}

int keyRight(int key) { return keyLeft(key) + (isBlackKey(key) ? kBlackWidth : kWhiteWidth); }

int keyboardWidth() { return keyRight(kKeyCount - 1) + 1; }

// A hue per slot, spread by the golden angle so neighbouring slots differ.
int hueOf(int slot) { return static_cast<int>(std::fmod(slot * 137.508, 360.0)); }

std::string keyColour(int slot, bool covered, bool black) {
  if (!covered) return black ? "#555" : "#e4e4e4";
  return "hsl(" + std::to_string(hueOf(slot)) + (black ? ",55%,38%)" : ",70%,78%)");
}

class HtmlWriter {
 public:
  HtmlWriter(const FolderReport& report, std::ostream& out) : report_(report), out_(out) {}

  void write() {
    out_ << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         << "<title>SampleData: " << escape(report_.dataDir) << "</title>\n<style>\n"
         << "body{font:14px sans-serif;margin:1.5em;color:#222}\n"
         << "h1{font-size:1.3em}h2{font-size:1.1em;margin-top:1.6em}\n"
         << "table{border-collapse:collapse}td,th{padding:2px 8px;text-align:left}\n"
         << "tr:nth-child(even){background:#f4f4f4}\n"
         << ".error{color:#b00}.warning{color:#a60}.note{color:#666}\n"
         << ".swatch{display:inline-block;width:1em;height:1em;vertical-align:middle}\n"
         << "svg text{font:10px sans-serif}\n"
         << "</style></head>\n<body>\n";
    out_ << "<h1>SampleData: " << escape(report_.dataDir) << "</h1>\n<p>"
         << report_.count(Severity::error) << " errors, " << report_.count(Severity::warning)
         << " warnings, " << report_.count(Severity::note) << " notes</p>\n";
    writePrograms();
    writeSamples();
    writeDiagnostics();
    writeCheckScript();
    out_ << "</body></html>\n";
  }

 private:
  std::string sampleLabel(int slot) const {
    if (slot >= report_.library->sampleCount) return std::to_string(slot) + " (empty)";
    return std::to_string(slot) + " " +
           report_.library->samples[static_cast<std::size_t>(slot)].fileName;
  }

  void writePrograms() {
    out_ << "<h2>Programs</h2>\n";
    if (report_.programs.empty()) out_ << "<p>No program is defined: every key plays slot 0.</p>\n";
    for (const ProgramReport& summary : report_.programs) {
      const Program& program = report_.bank->programs[static_cast<std::size_t>(summary.index)];
      out_ << "<section class=\"program\"><h3>Program " << summary.index << " &ldquo;"
           << escape(program.name) << "&rdquo;</h3>\n<p>volume " << fixed(program.volume, 3) << " ("
           << decibels(program.volume) << "), bend range " << program.bendRange << ", "
           << program.zoneCount() << " zones" << (summary.closed ? "" : " (not closed)") << "</p>\n";
      writeKeyboard(summary);
      writeRangeTable(summary);
      out_ << "</section>\n";
    }
  }

  void writeKeyboard(const ProgramReport& summary) {
    const int width = keyboardWidth();
    const int height = kBandHeight + kWhiteHeight + 14;
    out_ << "<svg class=\"keyboard\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
         << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height << "\">\n";
    // The band of zones, labelled by sample where there is room.
    for (const KeyRange& range : summary.ranges) {
      const int left = keyLeft(range.low);
      const int right = keyRight(range.high);
      out_ << "<g><title>keys " << range.low << "-" << range.high << ": slot "
           << escape(sampleLabel(range.slot)) << (range.covered ? "" : " (no zone)")
           << "</title><rect x=\"" << left << "\" y=\"0\" width=\"" << right - left
           << "\" height=\"" << kBandHeight - 4 << "\" fill=\""
           << keyColour(range.slot, range.covered, false) << "\" stroke=\"#888\"/>";
      const std::string label = sampleLabel(range.slot);
      const int room = (right - left - 4) / 6;
      if (room >= 2) {
        std::string shown = label.size() > static_cast<std::size_t>(room)
                                ? label.substr(0, static_cast<std::size_t>(room - 1)) + "\xE2\x80\xA6"
                                : label;
        out_ << "<text x=\"" << left + 3 << "\" y=\"" << kBandHeight - 8 << "\">" << escape(shown)
             << "</text>";
      }
      out_ << "</g>\n";
    }
    const int top = kBandHeight;
    for (int pass = 0; pass < 2; ++pass) {
      for (int key = 0; key < kKeyCount; ++key) {
        const bool black = isBlackKey(key);
        if (black != (pass == 1)) continue;
        const int slot = summary.keyMap[static_cast<std::size_t>(key)];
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
    for (int key = 0; key < kKeyCount; key += 12) {
      out_ << "<text x=\"" << keyLeft(key) + 1 << "\" y=\"" << top + kWhiteHeight + 11 << "\">C"
           << key / 12 - 1 << "</text>";
    }
    out_ << "\n</svg>\n";
  }

  void writeRangeTable(const ProgramReport& summary) {
    out_ << "<table><tr><th>keys</th><th>slot</th><th>sample</th><th>name</th></tr>\n";
    for (const KeyRange& range : summary.ranges) {
      const bool filled = range.slot < report_.library->sampleCount;
      const Sample& sample = report_.library->samples[static_cast<std::size_t>(range.slot)];
      out_ << "<tr><td>" << range.low << "-" << range.high << "</td><td><span class=\"swatch\" "
           << "style=\"background:" << keyColour(range.slot, range.covered, false) << "\"></span> "
           << range.slot << "</td><td>" << (filled ? escape(sample.fileName) : "(empty)")
           << "</td><td>" << (filled ? escape(sample.name) : "")
           << (range.covered ? "" : " <em>no zone</em>") << "</td></tr>\n";
    }
    out_ << "</table>\n";
  }

  void writeSamples() {
    out_ << "<h2>Samples</h2>\n<table><tr><th>slot</th><th>file</th><th>name</th><th>format"
         << "</th><th>waveform as played</th></tr>\n";
    for (int slot = 0; slot < report_.library->sampleCount; ++slot) {
      const Sample& sample = report_.library->samples[static_cast<std::size_t>(slot)];
      const int line = sampleLineOfSlot(report_, slot);
      const bool loaded = line >= 0 && report_.sampleLines[static_cast<std::size_t>(line)]
                                               .wave.failure == WaveFailure::none &&
                          report_.sampleLines[static_cast<std::size_t>(line)].wave.reported;
      out_ << "<tr><td>" << slot << "</td><td>" << escape(sample.fileName) << "</td><td>"
           << escape(sample.name) << "</td><td>"
           << (loaded ? escape(formatText(sample)) : "<span class=\"error\">not loaded</span>")
           << "</td><td>";
      writeWave(sample);
      out_ << "</td></tr>\n";
    }
    out_ << "</table>\n";
  }

  // Minimum and maximum of each column, on the 16-bit scale the instrument plays by.
  void writeWave(const Sample& sample) {
    out_ << "<svg class=\"wave\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWaveWidth
         << "\" height=\"" << kWaveHeight << "\" viewBox=\"0 0 " << kWaveWidth << " "
         << kWaveHeight << "\"><rect width=\"" << kWaveWidth << "\" height=\"" << kWaveHeight
         << "\" fill=\"#fafafa\" stroke=\"#ccc\"/><line x1=\"0\" x2=\"" << kWaveWidth << "\" y1=\""
         << kWaveHeight / 2 << "\" y2=\"" << kWaveHeight / 2 << "\" stroke=\"#ddd\"/>";
    const std::uint32_t frames = sample.frameCount();
    const int channels = sample.channels == 1 ? 1 : 2;
    static constexpr const char* kColours[] = {"#2a6fb0", "#c0504d"};
    for (int channel = 0; channel < channels && frames > 0; ++channel) {
      out_ << "<path fill=\"none\" stroke=\"" << kColours[channel] << "\" stroke-opacity=\"0.8\" d=\"";
      for (int x = 0; x < kWaveWidth; ++x) {
        const std::uint64_t begin = static_cast<std::uint64_t>(frames) * x / kWaveWidth;
        std::uint64_t end = static_cast<std::uint64_t>(frames) * (x + 1) / kWaveWidth;
        if (end <= begin) end = begin + 1;
        if (begin >= frames) break;
        int low = 32767;
        int high = -32768;
        for (std::uint64_t i = begin; i < end && i < frames; ++i) {
          const int value = sample.getFrame(static_cast<std::uint32_t>(i), channel);
          low = std::min(low, value);
          high = std::max(high, value);
        }
        const double half = kWaveHeight / 2.0;
        const double top = half - high / 32768.0 * half;
        const double bottom = half - low / 32768.0 * half;
        out_ << "M" << x << ".5 " << fixed(top, 1) << "V" << fixed(std::max(bottom, top + 0.5), 1);
      }
      out_ << "\"/>";
    }
    out_ << "</svg>";
  }

  void writeDiagnostics() {
    out_ << "<h2>Diagnostics</h2>\n<table><tr><th>where</th><th>severity</th><th>message</th>"
         << "</tr>\n";
    for (const Diagnostic& d : report_.diagnostics) {
      out_ << "<tr class=\"" << severityName(d.severity) << "\"><td>" << escape(d.file);
      if (d.line > 0) out_ << ":" << d.line;
      out_ << "</td><td>" << severityName(d.severity) << "</td><td>" << escape(d.message)
           << "</td></tr>\n";
    }
    out_ << "</table>\n";
  }

  // Marks the page once every drawing has a size, so a headless browser can tell it rendered.
  void writeCheckScript() {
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
};

}  // namespace

void writeHtml(const FolderReport& report, std::ostream& out) { HtmlWriter(report, out).write(); }

}  // namespace quintarello::doctor
