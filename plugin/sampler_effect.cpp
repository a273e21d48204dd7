#include "plugin/sampler_effect.h"

#include <new>
#include <string>
#include <vector>

#include "base/constants.h"
#include "platform/module_path.h"
#include "plugin/identity.h"

namespace quintarello {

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
  instrument.load(joinPath(modulePath, kSampleDataDirectory));
}

void SamplerEffect::processReplacing(float**, float** outputs, std::int32_t sampleFrames) {
  if (outputs[0] == nullptr || outputs[1] == nullptr) return;
  // Hosts send a block's events for the block that follows: dense controllers the instrument
  // ignores (a modulation wheel, aftertouch) then cost only their hand-over, not the render's
  // walk through them.
  instrument.engine.dropUnheardEvents(sampleFrames);
  instrument.engine.processReplacing(outputs, sampleFrames);
}

void SamplerEffect::setSampleRate(float rate) {
  AudioEffectX::setSampleRate(rate);
  instrument.engine.setHostRate(static_cast<double>(rate));
}

std::int32_t SamplerEffect::processEvents(vst::VstEvents* events) {
  eventReader_.reset(events);
  instrument.engine.queueEvents(eventReader_);
  return 1;
}

vst::AudioEffect* createEffectInstance(vst::AudioMasterCallback audioMaster) {
  try {
    return new SamplerEffect(audioMaster);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace quintarello
