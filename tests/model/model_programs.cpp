/*
 * Reads a program file into the bank and turns a program's zones into a table from key to sample
 * slot. Zone lines collect in a pending list that an "End" line stores in the current program,
 * while volume, bend range and name go straight into it. The sample list has to be loaded first,
 * because zones find their slots by file name.
 */
#include "model_programs.h"

#include <cstdlib>

namespace quintarello::model {

void ModelProgram::setName(const char* text) {
  std::size_t i = 0;
  for (; i < 24 && text[i] != '\0'; ++i) name[i] = text[i];
  // Filling the rest with zeros ends the name and clears what a longer earlier name left behind.
  for (; i < 25; ++i) name[i] = '\0';
}

void ModelBank::loadProgramFile(const std::string& path, const ModelLibrary& library) {
  bool opened = false;
  const std::vector<std::string> lines = readLines(path, opened);
  std::vector<ModelZone> pending;
  int target = 0;
  for (const std::string& line : lines) {
    if (line == "Program") {
      pending.clear();
      continue;
    }
    if (line == "End") {
      if (target < kPrograms) programs[static_cast<std::size_t>(target)].zones = pending;
      // The count moves on past the last program too, so surplus blocks are read but stored
      // nowhere.
      ++target;
      continue;
    }
    const std::vector<std::string> fields = splitFields(line);
    if (fields.empty()) continue;
    if (fields[0][0] == 'P') {
      if (target >= kPrograms || fields.size() < 4) continue;
      ModelProgram& program = programs[static_cast<std::size_t>(target)];
      program.volume = std::strtof(fields[1].c_str(), nullptr);
      program.bendRange = readInteger(fields[2]);
      program.setName(fields[3].c_str());
    } else if (fields[0][0] == 'S') {
      if (fields.size() < 4 || pending.size() == 128) continue;
      ModelZone zone;
      zone.lowKey = readInteger(fields[1]);
      zone.highKey = readInteger(fields[2]);
      const std::int32_t found = library.findSample(fields[3]);
      // A sample name the library does not hold falls back to slot 0, and the zone is kept.
      zone.sampleIndex = found < 0 ? 0 : found;
      pending.push_back(zone);
    }
  }
}

std::array<std::int32_t, 128> ModelBank::keyMap(int program) const {
  std::array<std::int32_t, 128> map{};
  // Later zones overwrite earlier ones: with 0-60 on slot 3 and then 50-70 on slot 5, key 55 gets
  // 5. A zone whose low key lies above its high key maps nothing.
  for (const ModelZone& zone : programs[static_cast<std::size_t>(program)].zones) {
    // Only the keys of the zone that lie within 0..127.
    const std::int32_t low = zone.lowKey < 0 ? 0 : zone.lowKey;
    const std::int32_t high = zone.highKey > 127 ? 127 : zone.highKey;
    for (std::int32_t key = low; key <= high; ++key)
      map[static_cast<std::size_t>(key)] = zone.sampleIndex;
  }
  return map;
}

}  // namespace quintarello::model
