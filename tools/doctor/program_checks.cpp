/*
 * Builds a report for each program worth showing and then checks how its keys will sound.
 * buildProgramReports must run first: it appends the key maps, key ranges and file lines to
 * report.programs, which checkPrograms then walks. Each program goes through the overlap,
 * coverage, rate and clipping checks, and its key map also marks the slots it plays, so that
 * samples left unmarked can be told at the end. All findings are appended to report.diagnostics;
 * the bank and the library are only read.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/key_map.h"
#include "tools/doctor/folder_checks.h"
#include "tools/doctor/text_format.h"

namespace quintarello::doctor {

namespace {

constexpr const char* kProgramFile = "programs.txt";
/// A chord of this many notes is what "a few voices" means for the clipping warning.
constexpr int kChordVoices = 4;
// Divisor that turns a sample peak into a fraction of full scale: a peak of 16384 becomes 0.5.
constexpr double kFullScale = 32768.0;

// Coverage is worked out apart from the key map, because a key in no zone can show slot 0 just as
// a key that a zone maps to slot 0 does. The bounds are clamped before indexing: a zone from -5 to
// 3 marks keys 0 to 3, and a zone whose low key is above its high key marks none.
std::array<bool, kKeyCount> coveredKeys(const Program& program) {
  std::array<bool, kKeyCount> covered{};
  for (const KeyZone& zone : program.zones) {
    for (int key = std::max(zone.lowKey, 0); key <= std::min(zone.highKey, kKeyCount - 1); ++key) {
      covered[static_cast<std::size_t>(key)] = true;
    }
  }
  return covered;
}

// Fills in what follows from the bank alone; buildProgramReports adds the closed flag and the file
// lines afterwards. The index must be a valid position in bank->programs.
ProgramReport programReport(const FolderReport& report, int index) {
  ProgramReport out;
  out.index = index;
  const Program& program = report.bank->programs[static_cast<std::size_t>(index)];
  KeyMap keyMap;
  buildKeyMap(program, keyMap);
  for (int key = 0; key < kKeyCount; ++key) out.keyMap[static_cast<std::size_t>(key)] = keyMap[key];
  const auto covered = coveredKeys(program);
  for (int key = 0; key < kKeyCount; ++key) {
    const int slot = out.keyMap[static_cast<std::size_t>(key)];
    const bool isCovered = covered[static_cast<std::size_t>(key)];
    // Keys come in rising order without gaps, so comparing with the last range is enough to keep
    // ranges adjacent and complete. One zone on keys 60 to 72 with slot 3 gives three ranges: 0 to
    // 59, 60 to 72 and 73 to 127.
    if (!out.ranges.empty() && out.ranges.back().slot == slot &&
        out.ranges.back().covered == isCovered) {
      out.ranges.back().high = key;
    } else {
      out.ranges.push_back({key, key, slot, isCovered});
    }
  }
  return out;
}

class ProgramChecker {
 public:
  explicit ProgramChecker(FolderReport& report) : report_(report) {}

  void run() {
    // Sized by all slots, not by the samples loaded, because a key map may name a slot that holds
    // no sample.
    std::vector<bool> used(static_cast<std::size_t>(kSampleSlots), false);
    for (const ProgramReport& program : report_.programs) {
      checkOverlaps(program);
      checkCoverage(program);
      checkRates(program);
      checkClipping(program);
      for (std::int32_t slot : program.keyMap) used[static_cast<std::size_t>(slot)] = true;
    }
    // Skipped when the program file could not be opened: no zone names a sample then, and the
    // listed samples would be noted one after another.
    if (report_.programFileOpened) {
      for (int slot = 0; slot < report_.library->sampleCount; ++slot) {
        if (used[static_cast<std::size_t>(slot)]) continue;
        const Sample& sample = report_.library->samples[static_cast<std::size_t>(slot)];
        const int line = sampleLineOfSlot(report_, slot);
        Diagnostic d;
        d.severity = Severity::note;
        d.code = "sample-unused";
        d.file = "samples.txt";
        d.line = line >= 0 ? report_.sampleLines[static_cast<std::size_t>(line)].at.line : 0;
        d.slot = slot;
        d.message = quoted(sample.fileName) + " (slot " + std::to_string(slot) +
                    ") is played by no key of any program";
        report_.diagnostics.push_back(std::move(d));
      }
    }
  }

 private:
  // A sample's peak, found once: up to 129 programs may play the same long sample.
  int peakOfSlot(std::int32_t slot) {
    const auto index = static_cast<std::size_t>(slot);
    // New entries start at -1 for "not measured yet", so a silent sample, whose peak is 0, still
    // counts as measured and is not scanned again.
    if (peaks_.size() <= index) peaks_.resize(index + 1, -1);
    if (peaks_[index] < 0) peaks_[index] = peakLevel(report_.library->samples[index]);
    return peaks_[index];
  }

  const Program& program(const ProgramReport& report) const {
    return report_.bank->programs[static_cast<std::size_t>(report.index)];
  }

  // Files a finding under the key map section. An empty key list means that the finding points at
  // no particular keys.
  void add(Severity severity, const char* code, int line, int program, std::string message,
           std::vector<int> keys = {}) {
    Diagnostic d;
    d.keys = std::move(keys);
    d.severity = severity;
    d.section = Diagnostic::Section::keyMap;
    d.code = code;
    d.file = kProgramFile;
    d.line = line;
    d.program = program;
    d.message = std::move(message);
    report_.diagnostics.push_back(std::move(d));
  }

  static std::vector<int> keysPlaying(const ProgramReport& report, std::int32_t slot) {
    std::vector<int> keys;
    for (int key = 0; key < kKeyCount; ++key) {
      if (report.keyMap[static_cast<std::size_t>(key)] == slot) keys.push_back(key);
    }
    return keys;
  }

  // Gives 0 where no line is recorded, as for a program that was never closed and so has no
  // zoneLines.
  int zoneLine(const ProgramReport& report, std::size_t zone) const {
    return zone < report.zoneLines.size() ? report.zoneLines[zone] : 0;
  }

  // In an extended set zones of one key may part its velocities: where any does, zones are
  // layers, and overlapping keys hide nothing.
  bool hasVelocityLayers(const ProgramReport& report) const {
    // Velocities 1 to 127 are the full span. One zone with less, such as 1 to 100, is enough to
    // make the whole program count as layered.
    for (const PlayZone& zone : program(report).playZones) {
      if (zone.extras.lowVelocity > 1 || zone.extras.highVelocity < 127) return true;
    }
    return false;
  }

  void checkOverlaps(const ProgramReport& report) {
    // Replays the zones in order, each taking its keys from whichever zone held them. With zones 0
    // to 63 and then 60 to 72, keys 60 to 63 pass to the second zone and are noted there.
    if (hasVelocityLayers(report)) return;
    const std::vector<KeyZone>& zones = program(report).zones;
    // For each key, the zone that set it last so far.
    std::array<int, kKeyCount> owner;
    owner.fill(-1);
    for (std::size_t j = 0; j < zones.size(); ++j) {
      const int low = std::max(zones[j].lowKey, 0);
      const int high = std::min(zones[j].highKey, kKeyCount - 1);
      // The keys this zone takes from each earlier zone, as runs, reported once per zone.
      std::map<int, std::vector<std::pair<int, int>>> taken;
      for (int key = low; key <= high; ++key) {
        const int previous = owner[static_cast<std::size_t>(key)];
        if (previous >= 0) {
          // Taken keys need not be adjacent. If one zone holds 10 to 20 and a second 13 to 15, a
          // third over all keys takes the runs 10 to 12 and 16 to 20 from the first.
          auto& runs = taken[previous];
          if (!runs.empty() && runs.back().second == key - 1) {
            runs.back().second = key;
          } else {
            runs.emplace_back(key, key);
          }
        }
        // Set only after the previous owner is read. A zone visits each key once, so the previous
        // owner is always an earlier zone.
        owner[static_cast<std::size_t>(key)] = static_cast<int>(j);
      }
      for (const auto& [earlier, runs] : taken) {
        std::string keys;
        int count = 0;
        for (const auto& [first, last] : runs) {
          if (!keys.empty()) keys.append(", ");
          keys.append(keySpan(first, last));
          count += last - first + 1;
        }
        std::vector<int> overlapped;
        for (const auto& [first, last] : runs) {
          for (int key = first; key <= last; ++key) overlapped.push_back(key);
        }
        add(Severity::note, "zone-overlap", zoneLine(report, j), report.index,
            "program " + std::to_string(report.index) + ": " + (count == 1 ? "key " : "keys ") +
                keys + (count == 1 ? " is" : " are") + " also in the zone of line " +
                std::to_string(zoneLine(report, static_cast<std::size_t>(earlier))) +
                "; this later zone takes " + (count == 1 ? "it" : "them"),
            std::move(overlapped));
      }
    }
    // Counting the final owners finds zones hidden by several later ones together: 60 to 64 keeps
    // no key once 60 to 62 and 63 to 70 follow.
    std::vector<int> keysKept(zones.size(), 0);
    for (int key = 0; key < kKeyCount; ++key) {
      const int zone = owner[static_cast<std::size_t>(key)];
      if (zone >= 0) ++keysKept[static_cast<std::size_t>(zone)];
    }
    for (std::size_t j = 0; j < zones.size(); ++j) {
      const int low = std::max(zones[j].lowKey, 0);
      const int high = std::min(zones[j].highKey, kKeyCount - 1);
      // A zone that maps no key at all, being reversed or wholly outside the keyboard, is not
      // hidden by others and is left out here.
      if (low <= high && keysKept[j] == 0) {
        add(Severity::warning, "zone-hidden", zoneLine(report, j), report.index,
            "program " + std::to_string(report.index) + ": every key of this zone (" +
                keyRange(low, high) + ") is taken by later zones; it plays nowhere",
            keysBetween(low, high));
      }
    }
  }

  void checkCoverage(const ProgramReport& report) {
    // A program without an end marker has received no zones, so its uncovered keys would say
    // nothing new.
    if (!report.closed) return;
    if (program(report).zones.empty()) {
      add(Severity::warning, "program-no-zones", report.endLine, report.index,
          "program " + std::to_string(report.index) + " has no zones: every key plays slot 0");
      return;
    }
    std::string uncovered;
    int count = 0;
    for (const KeyRange& range : report.ranges) {
      if (range.covered) continue;
      if (!uncovered.empty()) uncovered += ", ";
      uncovered += keySpan(range.low, range.high);
      count += range.high - range.low + 1;
    }
    if (uncovered.empty()) return;
    add(Severity::note, "keys-uncovered", report.endLine, report.index,
        "program " + std::to_string(report.index) + ": " + (count == 1 ? "key " : "keys ") +
            uncovered + (count == 1 ? " is" : " are") + " in no zone and play" +
            (count == 1 ? "s" : "") +
            (report_.library->extensions.enabled ? " nothing (an extended set)" : " slot 0"));
  }

  void checkRates(const ProgramReport& report) {
    std::set<std::int32_t> rates;
    // The set reduces the key map to its distinct slots, so each sample is looked at once however
    // many keys play it.
    std::set<std::int32_t> slots(report.keyMap.begin(), report.keyMap.end());
    for (std::int32_t slot : slots) {
      const Sample& sample = report_.library->samples[static_cast<std::size_t>(slot)];
      // Empty slots and samples without frames make no sound, so their rate must not count as a
      // second one.
      if (slot < report_.library->sampleCount && sample.frameCount() > 0) {
        rates.insert(sample.sampleRate);
      }
    }
    if (rates.size() < 2) return;
    std::string list;
    for (std::int32_t rate : rates) list += (list.empty() ? "" : ", ") + std::to_string(rate);
    add(Severity::warning, "program-mixed-rates", report.endLine, report.index,
        "program " + std::to_string(report.index) + " plays files recorded at " + list +
            " Hz: at any one host rate some of its keys are off pitch");
  }

  void checkClipping(const ProgramReport& report) {
    const float volume = program(report).volume;
    int peak = 0;
    int loudest = 0;
    std::set<std::int32_t> slots(report.keyMap.begin(), report.keyMap.end());
    for (std::int32_t slot : slots) {
      const int level = peakOfSlot(slot);
      // Slots come in rising order and the comparison is strict, so the lowest slot wins a tie. If
      // all are silent, the peak stays 0 and the check ends below.
      if (level > peak) {
        peak = level;
        loudest = slot;
      }
    }
    // One voice at full velocity, with expression at its start value and the program's volume.
    const double voice =
        peak / kFullScale * static_cast<double>(volume) * static_cast<double>(kInitialExpression);
    // Written as a negation so that NaN is caught along with zero and negative levels, before the
    // division and the logarithm.
    if (!(voice > 0.0) || !std::isfinite(voice)) return;
    // The smallest number of voices whose sum goes above 1.0, not just up to it. At 0.5 two voices
    // reach full scale exactly, so the result is 3; at 0.3 it is 4 and still warned of; at 0.25 it
    // is 5 and passes.
    const int voicesToClip = static_cast<int>(std::floor(1.0 / voice)) + 1;
    if (voicesToClip > kChordVoices) return;
    add(Severity::warning, "chord-clipping", report.endLine, report.index,
        "program " + std::to_string(report.index) + ": volume " + decibels(volume) + "; " +
            (voicesToClip == 1 ? std::string("one voice")
                               : std::to_string(voicesToClip) + " voices") +
            " of " + quoted(report_.library->samples[static_cast<std::size_t>(loudest)].fileName) +
            " at full velocity exceed full scale (one voice peaks at " +
            fixed(20.0 * std::log10(voice), 1) + " dBFS)",
        keysPlaying(report, loudest));
  }

  FolderReport& report_;
  std::vector<int> peaks_;  ///< per slot, its peakLevel once found, -1 before
};

}  // namespace

// Expects one entry in zoneLines for each closed program, in program order. Reports are appended
// in that order too, and earlier entries of report.programs are not cleared.
void buildProgramReports(FolderReport& report, const std::vector<std::vector<int>>& zoneLines,
                         const ProgramFileEnd& end) {
  std::vector<int> valuesLine(kProgramCount, 0);
  std::vector<int> endLine(kProgramCount, 0);
  for (const ProgramLineReport& line : report.programLines) {
    if (line.kind == ProgramLineKind::programLine && line.target < kProgramCount) {
      valuesLine[static_cast<std::size_t>(line.target)] = line.lastLine;  // the last line wins
    }
    // A negative closedProgram means that the line closes nothing. The end marker's line is where
    // findings about the program as a whole are placed.
    if (line.closedProgram >= 0)
      endLine[static_cast<std::size_t>(line.closedProgram)] = line.at.line;
  }
  const int closed = static_cast<int>(zoneLines.size());
  for (int index = 0; index < kProgramCount; ++index) {
    const bool isClosed = index < closed;
    const bool touched = valuesLine[static_cast<std::size_t>(index)] > 0;
    // Keeps the closed programs and the one still open at the end of the file, if a program line
    // set it. With programs 0 and 1 closed and values given for 2, the reports are 0, 1 and 2, the
    // last with closed false.
    if (!isClosed && !(touched && index == end.target)) continue;
    ProgramReport program = programReport(report, index);
    program.closed = isClosed;
    program.valuesLine = valuesLine[static_cast<std::size_t>(index)];
    program.endLine = endLine[static_cast<std::size_t>(index)];
    if (isClosed) program.zoneLines = zoneLines[static_cast<std::size_t>(index)];
    report.programs.push_back(std::move(program));
  }
}

// The checker lives for one call, so measured peaks are shared between programs but not between
// calls.
void checkPrograms(FolderReport& report) {
  ProgramChecker(report).run();
}

}  // namespace quintarello::doctor
