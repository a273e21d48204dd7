#include "lv2/instrument_set.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "engine/constants.h"
#include "platform/module_path.h"
#include "plugin/identity.h"
#include "samples/load_observer.h"

namespace quintarello::lv2 {

namespace {

// Notes what the readers could not open, to tell the host why a set is refused.
class LoadReport : public LoadObserver {
 public:
  void waveOpenFailed(const char*, std::int32_t, const WaveFile&) override { ++unreadSamples; }
  void sampleListOpened(const char*, bool opened) override { sampleListRead = opened; }
  void programFileOpened(const char*, bool opened) override { programFileRead = opened; }

  bool sampleListRead = false;
  bool programFileRead = false;
  int unreadSamples = 0;
};

std::string dataDirectoryOf(const std::string& given) {
  std::error_code error;
  const std::filesystem::path path(given);
  if (std::filesystem::is_regular_file(path, error)) {
    const std::string name = path.filename().string();
    if (name == kSampleListFile || name == kProgramFile) return path.parent_path().string();
  }
  return given;
}

}  // namespace

InstrumentSet::InstrumentSet() {
  // Room for a busy block's events up front: the engine grows its queue only for a longer
  // list, and the plug-in never hands it one, so run() never allocates.
  engine.events = std::make_unique<vst::VstMidiEvent[]>(kEventsPerCall);
  engine.eventCapacity = kEventsPerCall;
}

void InstrumentSet::selectProgram(std::int32_t program) {
  const Program* selected = bank.select(program);
  if (selected == nullptr) return;
  buildKeyMap(*selected, engine.keyMap);
  engine.volume.store(selected->volume, std::memory_order_relaxed);
  engine.bendRange.store(selected->bendRange, std::memory_order_relaxed);
}

SetLoad loadInstrumentSet(const std::string& given, std::int32_t program) {
  SetLoad result;
  try {
    const std::string directory = dataDirectoryOf(given);
    std::error_code error;
    if (directory.empty()) {
      result.error = "no SampleData directory named";
      return result;
    }
    if (!std::filesystem::is_directory(directory, error)) {
      result.error =
          directory + ": " +
          (std::filesystem::exists(directory, error) ? "not a directory" : "no such directory");
      return result;
    }
    const std::string sampleList = (std::filesystem::path(directory) / kSampleListFile).string();
    const std::string programFile = (std::filesystem::path(directory) / kProgramFile).string();
    auto set = std::make_unique<InstrumentSet>();
    set->directory = directory;
    LoadReport report;
    set->library.loadSampleList(sampleList, directory, &report);
    if (!report.sampleListRead) {
      result.error = sampleList + ": cannot be read";
      return result;
    }
    // The bank itself reports a program file it cannot open; asking first keeps that message
    // for the one explained here.
    if (platform::isSpecialFile(programFile) ||
        !std::filesystem::is_regular_file(programFile, error)) {
      result.error = programFile + ": cannot be read";
      return result;
    }
    set->bank.loadProgramFile(programFile.c_str(), set->library, &report);
    if (!report.programFileRead) {
      result.error = programFile + ": cannot be read";
      return result;
    }
    if (report.unreadSamples > 0) {
      result.warning = directory + ": " + std::to_string(report.unreadSamples) +
                       " sample file(s) could not be read and play silence";
    }
    set->selectProgram(program);
    result.set = std::move(set);
  } catch (const std::bad_alloc&) {
    result.set.reset();
    result.error = given + ": out of memory while reading it";
  } catch (const std::exception& error) {
    result.set.reset();
    result.error = given + ": " + error.what();
  }
  return result;
}

std::unique_ptr<InstrumentSet> emptyInstrumentSet(std::int32_t program) {
  try {
    auto set = std::make_unique<InstrumentSet>();
    set->selectProgram(program);
    return set;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace quintarello::lv2
