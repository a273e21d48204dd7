/*
 * Stateless helpers that turn report data into key lists, labels and lengths; keysBetween,
 * slotLabel and lengthSeconds handle values out of range themselves, so callers need not check
 * them first.
 */
#include <algorithm>

#include "samples/text_file.h"
#include "tools/doctor/report_writers.h"
#include "tools/doctor/text_format.h"

namespace quintarello::doctor {

std::vector<int> keysBetween(int low, int high) {
  std::vector<int> keys;
  // Clamping both ends to 0 and kKeyCount - 1 keeps the keys usable as indices: -3 to 2 gives 0,
  // 1, 2, while a reversed range or one wholly outside gives an empty list.
  for (int key = std::max(low, 0); key <= std::min(high, kKeyCount - 1); ++key) keys.push_back(key);
  return keys;
}

int rootKeyOf(const SampleLineReport& line) {
  std::string_view fields[3];
  // An entry with fewer than three fields has no root key text, so 0 stands in.
  if (splitFields(line.piece, fields, 3) < 3) return 0;
  return readInteger(fields[2]);
}

std::string formatText(const Sample& sample) {
  std::string channels = sample.channels == 1   ? "mono"
                         : sample.channels == 2 ? "stereo"
                                                : std::to_string(sample.channels) + " channels";
  return std::to_string(sample.bitsPerSample) + "-bit " + channels + ", " +
         std::to_string(sample.sampleRate) + " Hz, " + std::to_string(sample.frameCount()) +
         " frames (" + fixed(lengthSeconds(sample), 3) + " s)";
}

double lengthSeconds(const Sample& sample) {
  if (sample.sampleRate <= 0) return 0.0;
  return static_cast<double>(sample.frameCount()) / static_cast<double>(sample.sampleRate);
}

std::string slotLabel(const FolderReport& report, int slot) {
  if (slot < 0 || slot >= report.library->sampleCount) {
    return "slot " + std::to_string(slot) + " (empty)";
  }
  return "slot " + std::to_string(slot) + " " +
         report.library->samples[static_cast<std::size_t>(slot)].fileName;
}

}  // namespace quintarello::doctor
