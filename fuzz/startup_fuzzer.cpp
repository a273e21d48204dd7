// Bytes as one of the two text data files (QUINTARELLO_FUZZED_FILE: "samples.txt" or
// "programs.txt"), read by a whole instrument start-up against the small real SampleData
// beside this program; the other file stays as that data set has it. The new instrument must
// hold a consistent bank, and play every program it got within full scale of its volume. A
// sample list is read once more with an observer, as the doctor reads it: the samples must
// come out the same, and what the observer hears must come in file order.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/constants.h"
#include "engine/registered_parameters.h"
#include "fuzz/fuzz_support.h"
#include "plugin/sampler_effect.h"
#include "samples/load_observer.h"
#include "samples/sample_library.h"
#include "vst/aeffect.h"

namespace {

using quintarello::fuzz::check;

std::intptr_t host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

std::string fuzzedPath;

void checkBank(const quintarello::SamplerEffect& effect) {
  check(effect.instrument.library.sampleCount >= 0 &&
            effect.instrument.library.sampleCount <= quintarello::kSampleSlots,
        "sampleCount outside the slots");
  for (const quintarello::Sample& sample : effect.instrument.library.samples) {
    check(sample.data().size() <= sample.dataBytes, "sample data beyond its stated size");
  }
  // Every entry can be found by the file name it gave, at its own slot or an earlier one.
  for (std::int32_t i = 0; i < effect.instrument.library.sampleCount; ++i) {
    const std::string& fileName =
        effect.instrument.library.samples[static_cast<std::size_t>(i)].fileName;
    const std::int32_t found = effect.instrument.library.findSample(fileName.c_str());
    check(found >= 0 && found <= i, "an entry its own file name does not find");
  }
  for (const quintarello::Program& program : effect.instrument.bank.programs) {
    check(program.zones.size() <= quintarello::kMaxPendingZones, "more zones than a block holds");
    for (const quintarello::KeyZone& zone : program.zones) {
      check(zone.sampleIndex >= 0 && zone.sampleIndex < quintarello::kSampleSlots,
            "a zone naming no slot");
    }
    check(std::memchr(program.name, '\0', sizeof program.name) != nullptr, "unterminated name");
  }
  check(effect.instrument.bank.curProgram == 0, "start-up did not select program 0");
}

// Each key plays the slot of the last zone that holds it, or slot 0.
void checkKeyMap(const quintarello::Program& program, const quintarello::KeyMap& keyMap) {
  for (int key = 0; key < quintarello::kKeyCount; ++key) {
    std::int32_t slot = 0;
    for (const quintarello::KeyZone& zone : program.zones) {
      if (zone.lowKey <= key && key <= zone.highKey) slot = zone.sampleIndex;
    }
    check(keyMap[key] == slot, "a key mapped to another slot than its last zone's");
  }
}

// Every program selected; the first few that the files wrote played with all 16 voices over
// the keyboard, held and then stopped, through the record.
void playPrograms(vst::AEffect* record, const quintarello::SamplerEffect& effect) {
  constexpr int kFrames = 32;
  constexpr int kPlayedPrograms = 8;
  int played = 0;
  std::vector<float> left(kFrames), right(kFrames);
  float* outputs[] = {left.data(), right.data()};
  vst::VstMidiEvent notes[quintarello::kVoiceCount] = {};
  struct {
    std::int32_t numEvents;
    std::intptr_t reserved;
    vst::VstEvent* events[quintarello::kVoiceCount];
  } list{};
  for (int i = 0; i < quintarello::kVoiceCount; ++i) {
    notes[i].type = vst::kVstMidiType;
    notes[i].byteSize = sizeof(vst::VstMidiEvent);
    notes[i].deltaFrames = i / 8;
    notes[i].midiData[0] = static_cast<char>(0x90);
    notes[i].midiData[1] = static_cast<char>(i * 8 + 3);
    notes[i].midiData[2] = 127;
    list.events[i] = reinterpret_cast<vst::VstEvent*>(&notes[i]);
  }
  list.numEvents = quintarello::kVoiceCount;
  for (std::int32_t p = 0; p < quintarello::kProgramCount; ++p) {
    const quintarello::Program& program =
        effect.instrument.bank.programs[static_cast<std::size_t>(p)];
    record->dispatcher(record, vst::effSetProgram, 0, p, nullptr, 0.0f);
    check(record->dispatcher(record, vst::effGetProgram, 0, 0, nullptr, 0.0f) == p,
          "program not selected");
    checkKeyMap(program, effect.instrument.engine.published().keyMap);
    // Programs nobody wrote are all alike; the first of them stands for the rest.
    if (p > 0 && program.zones.empty() && std::strcmp(program.name, "Default") == 0) continue;
    if (++played > kPlayedPrograms) continue;
    record->dispatcher(record, vst::effProcessEvents, 0, 0, &list, 0.0f);
    record->processReplacing(record, nullptr, outputs, kFrames);
    // Each voice adds at most its sample's full scale times volume times expression (< 1).
    const float bound = quintarello::kVoiceCount * std::fabs(program.volume);
    for (int i = 0; i < kFrames; ++i) {
      if (!std::isfinite(bound)) break;
      check(std::isfinite(left[i]) && std::isfinite(right[i]), "rendered a non-finite value");
      check(std::fabs(left[i]) <= bound && std::fabs(right[i]) <= bound,
            "rendered beyond full scale");
    }
    record->dispatcher(record, vst::effProcessEvents, 0, 0, nullptr, 0.0f);
    const std::uint8_t allNotesOff[] = {0xB0, 123, 0};
    vst::VstMidiEvent off = notes[0];
    std::memcpy(off.midiData, allNotesOff, sizeof allNotesOff);
    vst::VstEvent* offPointer = reinterpret_cast<vst::VstEvent*>(&off);
    vst::VstEvents offList{1, 0, {offPointer, nullptr}};
    record->dispatcher(record, vst::effProcessEvents, 0, 0, &offList, 0.0f);
    record->processReplacing(record, nullptr, outputs, kFrames);
  }
}

// Hears a sample list read and checks the order of what it hears.
class ListWatcher : public quintarello::LoadObserver {
 public:
  explicit ListWatcher(std::int64_t fileSize) : fileSize_(fileSize) {}

  void sampleListLine(const quintarello::TextPosition& at, std::string_view /*piece*/,
                      int /*fieldCount*/, int /*slot*/) override {
    check(!stopped_, "a line heard after the reading stopped");
    check(
        at.line > lastLine_ || ((at.continuesLine || at.line == kMaxLine) && at.line == lastLine_),
        "a line heard out of file order");
    lastLine_ = at.line;
  }

  void sampleListLinesPassed(int firstLine, int lastLine, std::int64_t lines) override {
    check(!stopped_, "lines passed after the reading stopped");
    check(lines > 0 && firstLine == lastLine_ + 1 && lastLine >= firstLine &&
              (lastLine == kMaxLine || lastLine - firstLine + 1 == lines),
          "lines passed that do not follow the last one heard");
    lastLine_ = lastLine;
  }

  void sampleListReadStopped(std::int64_t offset) override {
    check(!stopped_ && offset >= 0 && offset <= fileSize_, "the reading stopped outside the file");
    stopped_ = true;
  }

 private:
  static constexpr int kMaxLine = std::numeric_limits<int>::max();
  std::int64_t fileSize_;
  int lastLine_ = 0;
  bool stopped_ = false;
};

void checkObservedList(const quintarello::SampleLibrary& module, std::size_t fileSize) {
  auto observed = std::make_unique<quintarello::SampleLibrary>();
  ListWatcher watcher(static_cast<std::int64_t>(fileSize));
  observed->loadSampleList(fuzzedPath, quintarello::fuzz::sampleDataDirectory(), &watcher);
  check(observed->sampleCount == module.sampleCount, "an observer changed the entries read");
  for (std::int32_t i = 0; i < module.sampleCount; ++i) {
    const quintarello::Sample& a = module.samples[static_cast<std::size_t>(i)];
    const quintarello::Sample& b = observed->samples[static_cast<std::size_t>(i)];
    check(a.fileName == b.fileName && a.name == b.name && a.rootFrequency == b.rootFrequency &&
              a.dataBytes == b.dataBytes && a.data().size() == b.data().size(),
          "an observer changed a sample");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quintarello::fuzz::muteUserMessages();
  fuzzedPath = quintarello::fuzz::sampleDataDirectory() + "/" + QUINTARELLO_FUZZED_FILE;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quintarello::fuzz::writeWholeFile(fuzzedPath, data, size);
  quintarello::resetRegisteredParameters();

  vst::AudioEffect* created = quintarello::createEffectInstance(host);
  check(created != nullptr, "no instrument");
  auto* effect = static_cast<quintarello::SamplerEffect*>(created);
  vst::AEffect* record = effect->getAeffect();
  checkBank(*effect);
  if (std::string_view(QUINTARELLO_FUZZED_FILE) == "samples.txt")
    checkObservedList(effect->instrument.library, size);

  char name[quintarello::kProgramNameSize];
  for (std::int32_t p = 0; p < quintarello::kProgramCount; ++p) {
    check(record->dispatcher(record, vst::effGetProgramNameIndexed, p, 0, name, 0.0f) == 1,
          "a program without a name");
    check(std::memchr(name, '\0', sizeof name) != nullptr, "unterminated program name");
  }
  playPrograms(record, *effect);

  check(record->dispatcher(record, vst::effClose, 0, 0, nullptr, 0.0f) == 1, "effClose failed");
  return 0;
}
