/*
 * Turns a finished import plan and the source it was made from into one string, either indented
 * text lines or a JSON object. Both forms walk the plan's programs in order and look up each one's
 * preset in the source through `sourcePreset`, which must therefore be a valid index. Per-program
 * notes stay with their program, while the source's notes come before the plan's own in the
 * set-wide part. Nothing is written or changed here; the caller gets the string.
 */
#include "tools/import/import_report.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "tools/utf8_text.h"

namespace quintarello::import {

namespace {

// A JSON string of `text`, which is UTF-8 when it comes from the readers: a stray byte is
// still written as U+FFFD, so that the report always parses.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : tools::validUtf8(text)) {
    // Plain char may be signed: without the cast, the bytes of a multi-byte character would be
    // negative, pass the < 0x20 test and be escaped as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Counts distinct slots, so zones sharing one count once: slots 3, 3, 5 give 2. Two slots that
// share a wave still count as two.
int samplesOf(const PlannedProgram& p) {
  std::set<int> slots;
  for (const PlannedZone& z : p.zones) slots.insert(z.slot);
  return static_cast<int>(slots.size());
}

// Full scale, 1.0, gives "0.0 dB" and 0.5 gives "-6.0 dB"; silence prints as minus infinity.
std::string decibels(double amplitude) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB",
                amplitude > 0 ? 20.0 * std::log10(amplitude) : -INFINITY);
  return text;
}

}  // namespace

std::string textReport(const SourceInstrument& source, const ImportPlan& plan) {
  std::string out;
  for (const PlannedProgram& p : plan.programs) {
    const SourcePreset& preset = source.presets[static_cast<std::size_t>(p.sourcePreset)];
    char head[200];
    std::snprintf(
        head, sizeof head,
        "program %3d  %-24s  from bank %d preset %d: %zu zones, %d samples, chord peak %s\n",
        p.number, p.name.c_str(), preset.bank, preset.program, p.zones.size(), samplesOf(p),
        decibels(p.chordPeak).c_str());
    out += head;
    for (const std::string& note : p.notes) out += "    " + note + "\n";
  }
  for (const std::string& note : source.notes) out += "source: " + note + "\n";
  for (const std::string& note : plan.notes) out += "set: " + note + "\n";
  char gain[200];
  std::snprintf(gain, sizeof gain,
                "set: every sample %.1f dB%s, FluidSynth's level on the same font; loudest "
                "program %d\n",
                plan.setGainDb, plan.extended ? " (zones add their own gain)" : "",
                plan.loudestProgram);
  out += gain;
  return out;
}

std::string jsonReport(const SourceInstrument& source, const ImportPlan& plan, std::uint64_t bytes,
                       double seconds) {
  std::string out = "{\n  \"programs\": [\n";
  for (std::size_t i = 0; i < plan.programs.size(); ++i) {
    const PlannedProgram& p = plan.programs[i];
    const SourcePreset& preset = source.presets[static_cast<std::size_t>(p.sourcePreset)];
    char numbers[240];
    // JSON has no infinity, so a silent chord is given as -999. Names and notes stay out of this
    // fixed buffer because they need escaping and vary in length.
    std::snprintf(numbers, sizeof numbers,
                  "\"program\": %d, \"bank\": %d, \"preset\": %d, \"zones\": %zu, \"samples\": %d, "
                  "\"chordPeakDb\": %.2f",
                  p.number, preset.bank, preset.program, p.zones.size(), samplesOf(p),
                  p.chordPeak > 0 ? 20.0 * std::log10(p.chordPeak) : -999.0);
    out += "    {" + std::string(numbers) + ", \"name\": " + jsonString(p.name) +
           ", \"source\": " + jsonString(preset.name) + ", \"notes\": [";
    for (std::size_t n = 0; n < p.notes.size(); ++n)
      out += (n ? ", " : "") + jsonString(p.notes[n]);
    // JSON allows no comma after the last element.
    out += i + 1 < plan.programs.size() ? "]},\n" : "]}\n";
  }
  out += "  ],\n  \"notes\": [";
  // Shared by both lists, so a comma also separates the last source note from the first plan note,
  // and none leads when the source has no notes.
  bool first = true;
  for (const auto* list : {&source.notes, &plan.notes}) {
    for (const std::string& note : *list) {
      out += (first ? "" : ", ") + jsonString(note);
      first = false;
    }
  }
  // "samples" counts the slots of the whole set, not its WAV files.
  char tail[240];
  std::snprintf(tail, sizeof tail,
                "],\n  \"setGainDb\": %.2f,\n  \"loudestProgram\": %d,\n  \"samples\": %zu,\n  "
                "\"bytes\": %llu,\n"
                "  \"seconds\": %.3f\n}\n",
                plan.setGainDb, plan.loudestProgram, plan.slots.size(),
                static_cast<unsigned long long>(bytes), seconds);
  return out + tail;
}

}  // namespace quintarello::import
