#include "instrument/instrument.h"

#include "platform/module_path.h"

namespace quintarello {

std::string joinPath(const std::string& directory, const char* name) {
  std::string path;
  path.reserve(directory.size() + 1 + std::char_traits<char>::length(name));
  path.append(directory);
  path.push_back(platform::pathSeparator());
  path.append(name);
  return path;
}

void Instrument::load(const std::string& dataDirectory) {
  for (Sample& slot : library.samples) slot = Sample();
  library.sampleCount = 0;
  // Whether the set is extended decides how its other two files are read.
  library.extensions = readSetExtensions(joinPath(dataDirectory, kExtensionsFile));
  if (library.extensions.enabled) engine.reserveVoices();
  library.loadSampleList(joinPath(dataDirectory, kSampleListFile), dataDirectory);
  // Program zones name their samples by file name, so the sample list is read first.
  const std::string programPath = joinPath(dataDirectory, kProgramFile);
  bank.loadProgramFile(programPath.c_str(), library);
  engine.reset();
  selectProgram(0);
}

bool Instrument::selectProgram(std::int32_t program) {
  const Program* selected = bank.select(program);
  if (selected == nullptr) return false;
  // Key map, volume and bend range in one snapshot: the audio plays the old program or the
  // new one, never part of each.
  PlaySettings settings = engine.published();
  buildKeyMap(*selected, settings.keyMap);
  settings.volume.write(selected->volume);
  settings.bendRange.write(selected->bendRange);
  settings.zones = selected->playZones.data();
  settings.zoneCount = static_cast<std::int32_t>(selected->playZones.size());
  engine.publish(settings);
  return true;
}

}  // namespace quintarello
