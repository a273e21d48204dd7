#include "plugin/sampler_effect.h"

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "platform/module_path.h"
#include "plugin/identity.h"

namespace quintarello {

namespace {

std::string joinPath(const std::string& directory, const char* name) {
  std::string path;
  path.reserve(directory.size() + 1 + std::char_traits<char>::length(name));
  path.append(directory);
  path.push_back(platform::pathSeparator());
  path.append(name);
  return path;
}

}  // namespace

SamplerEffect::SamplerEffect(vst::AudioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kProgramCount, kParameterCount) {
  if (audioMaster != nullptr) {
    setNumInputs(0);
    setNumOutputs(2);
    canProcessReplacing(true);
    isSynth(true);
    setUniqueID(kUniqueId);
  }
  initInstrument();
}

SamplerEffect::~SamplerEffect() = default;

void SamplerEffect::initInstrument() {
  for (Sample& slot : library.samples) slot = Sample();
  library.sampleCount = 0;

  // Found from an address inside this module, so a renamed copy, or one of several copies,
  // reads the SampleData beside itself and never one beside the host program. A module
  // reached through a symbolic link (the usual way into a plug-in folder) reads the
  // SampleData beside the link when there is one, else the one beside the file it links to.
  modulePath.clear();
  const std::vector<std::string> candidates = platform::directoriesBeside(platform::modulePath());
  for (const std::string& candidate : candidates) {
    if (platform::isDirectory(joinPath(candidate, kSampleDataDirectory))) {
      modulePath = candidate;
      break;
    }
  }
  // With none anywhere, the path as loaded, which the failure message then names.
  if (modulePath.empty() && !candidates.empty()) modulePath = candidates.front();
  if (modulePath.empty()) modulePath.push_back('.');

  const std::string dataDirectory = joinPath(modulePath, kSampleDataDirectory);
  library.loadSampleList(joinPath(dataDirectory, kSampleListFile), dataDirectory);
  // Program zones name their samples by file name, so the sample list is read first.
  const std::string programPath = joinPath(dataDirectory, kProgramFile);
  bank.loadProgramFile(programPath.c_str(), library);

  engine.eventCount = 0;
  engine.nextEvent = 0;
  engine.framesDone = 0;
  for (Voice& voice : engine.voices()) {
    voice.active = false;
    voice.releasing = false;
    voice.note = kInitialNote;
    voice.velocity = 0;
  }
  engine.pitchBend = 0;
  engine.expression = kInitialExpression;
  engine.volume.store(kInitialVolume, std::memory_order_relaxed);
  engine.bendRange.store(kInitialBendRange, std::memory_order_relaxed);

  setProgram(0);
}

void SamplerEffect::processReplacing(float**, float** outputs, std::int32_t sampleFrames) {
  if (outputs[0] == nullptr || outputs[1] == nullptr) return;
  engine.processReplacing(outputs, sampleFrames);
}

std::int32_t SamplerEffect::processEvents(vst::VstEvents* events) {
  return engine.processEvents(events);
}

vst::AudioEffect* createEffectInstance(vst::AudioMasterCallback audioMaster) {
  try {
    return new SamplerEffect(audioMaster);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace quintarello
