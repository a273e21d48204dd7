#include "samples/sample_library.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "base/note_frequency.h"
#include "platform/ascii_case.h"
#include "platform/module_path.h"
#include "samples/load_observer.h"
#include "samples/text_file.h"

namespace quintarello {

namespace {

constexpr int kEntryFields = 3;

// A text reader stops a field at a zero byte: so does everything that takes the field here.
std::string untilZero(std::string_view field) {
  return std::string(field.substr(0, field.find('\0')));
}

}  // namespace

void SampleLibrary::loadSampleList(const std::string& path, const std::string& sampleDataDir,
                                   LoadObserver* observer) {
  sampleCount = 0;
  TextLineReader reader(path);
  if (observer != nullptr) observer->sampleListOpened(path.c_str(), reader.isOpen());
  if (!reader.isOpen()) return;

  std::int32_t count = 0;
  try {
    std::string line;
    const bool extended = extensions.enabled;
    const int maxFields = extended ? kEntryFields + kMaxAttributeFields : kEntryFields;
    while ((count < kSampleSlots || observer != nullptr) && reader.next(line)) {
      std::string_view fields[kEntryFields + kMaxAttributeFields];
      const int allFields = splitFields(line, fields, maxFields);
      const int fieldCount = std::min(allFields, kEntryFields);
      const int slot = fieldCount < kEntryFields ? -1 : count;
      if (observer != nullptr) {
        observer->sampleListLine({reader.lineNumber(), reader.continuesLine()}, line, fieldCount,
                                 slot);
      }
      if (slot < 0 || slot == kSampleSlots) continue;
      Sample& sample = samples[static_cast<std::size_t>(count)];
      // The slot is taken before anything can fail, so a later entry never shifts.
      ++count;
      const std::string fileName = untilZero(fields[0]);
      platform::DataFileMatch match;
      const std::string wavePath = platform::resolveDataFile(
          sampleDataDir, fileName, observer != nullptr ? &match : nullptr);
      if (observer != nullptr) observer->sampleFileResolved(slot, wavePath.c_str(), match);
      sample.loadWave(wavePath.c_str(), observer);
      sample.setFileName(fileName.c_str());
      sample.setName(untilZero(fields[1]).c_str());
      const double rootKey = static_cast<double>(readInteger(fields[2]));
      if (!extended) {
        sample.rootFrequency = noteToFrequency(rootKey);
        continue;
      }
      const TextPosition at{reader.lineNumber(), reader.continuesLine()};
      readSampleAttributes(fields + kEntryFields, allFields - kEntryFields, at, sample.extras,
                           observer);
      sample.rootFrequency = noteToFrequency(rootKey + sample.extras.tuneCents / 100.0);
      if (sample.extras.loop != LoopMode::kNone && sample.extras.loopEnd > sample.frameCount()) {
        if (observer != nullptr) observer->loopRefused(slot, sample.extras, sample.frameCount());
        sample.extras.loop = LoopMode::kNone;
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for a line or a path: the entries read so far stay, the rest are not read.
  }
  sampleCount = count;
}

std::int32_t SampleLibrary::findSample(const char* fileName) const {
  if (fileName == nullptr) return -1;
  for (std::int32_t i = 0; i < sampleCount && i < kSampleSlots; ++i) {
    if (platform::equalIgnoringAsciiCase(samples[static_cast<std::size_t>(i)].fileName, fileName))
      return i;
  }
  return -1;
}

}  // namespace quintarello
