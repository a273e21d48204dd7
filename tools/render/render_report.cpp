#include "tools/render/render_report.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quintarello::render {

namespace {

constexpr float kSilentBelow = 2.3283064e-10f;  // 2^-32
// A render this far below full scale is likely a mistake of level (a set made too quiet, a
// volume left down): said as clipping is.
constexpr double kQuietBelowDb = -30.0;

double decibels(float level) {
  // Zero is answered without calling log10, giving minus infinity.
  return level > 0.0f ? 20.0 * std::log10(level) : -INFINITY;
}

}  // namespace

std::vector<std::string> renderInputs(const std::string& midiPath, const std::string& pluginPath) {
  std::vector<std::string> files = {midiPath, pluginPath};
  std::error_code error;
  std::vector<std::filesystem::path> folders = {std::filesystem::path(pluginPath).parent_path() /
                                                "SampleData"};
  const std::filesystem::path resolved = std::filesystem::canonical(pluginPath, error);
  // canonical follows symbolic links; if it fails, only the folder beside the given name is
  // searched. When both names lead to one folder, its files are listed twice.
  if (!error) folders.push_back(resolved.parent_path() / "SampleData");
  for (const std::filesystem::path& folder : folders) {
    error.clear();
    // The error-code forms make a missing or unreadable folder end its walk instead of throwing.
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file(error)) files.push_back(it->path().string());
    }
  }
  return files;
}

bool isSilent(float peak) {
  return peak < kSilentBelow;
}

std::string describePeak(float peak, AudioFormat format) {
  char text[128];
  const double db = decibels(peak);
  if (isSilent(peak)) {
    // An integer file holds zeros; a float file the tiny values as they were.
    if (clips(format) || peak == 0.0f) return "peak -inf dBFS (silent)";
    std::snprintf(text, sizeof text, "peak %.1f dBFS (silent)", db);
  } else if (db < kQuietBelowDb) {
    // Far below full scale: the gain that brings the peak to -1 dBFS, rounded down likewise.
    std::snprintf(text, sizeof text,
                  "peak %.1f dBFS (quiet, below %.0f dBFS: try --gain %.1f or --normalize)", db,
                  kQuietBelowDb, std::floor((-1.0 - db) * 10.0) / 10.0);
  } else if (peak <= 1.0f) {
    std::snprintf(text, sizeof text, "peak %.1f dBFS", db);
  } else {
    // The gain that brings the peak to -1 dBFS, rounded down to a tenth of a decibel.
    std::snprintf(text, sizeof text, "peak %+.1f dBFS (clipping: try --gain %.1f or --normalize)",
                  db, -std::ceil((db + 1.0) * 10.0) / 10.0);
  }
  return text;
}

void warnAboutThePlugin(const std::string& pluginPath, const RenderResult& result) {
  if (!result.saysItIsAnInstrument) {
    std::fprintf(stderr,
                 "warning: %s does not say it is an instrument (no effFlagsIsSynth, no "
                 "receiveVstMidiEvent); it may not play MIDI at all\n",
                 pluginPath.c_str());
  }
  for (const ProgramChoice& choice : result.zonelessPrograms) {
    // A negative channel marks the program given by --program. Other channels count from 0 and are
    // printed from 1, so 9 appears as 10.
    if (choice.channel < 0) {
      std::fprintf(stderr, "warning: --program %d selects a program with no key zones\n",
                   choice.program);
    } else {
      std::fprintf(stderr,
                   "warning: channel %d selects program %d, which has no key zones; it plays "
                   "nothing or the wrong sample\n",
                   choice.channel + 1, choice.program);
    }
  }
}

}  // namespace quintarello::render
