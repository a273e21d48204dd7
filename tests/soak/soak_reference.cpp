/*
 * Makes the instrument through createEffectInstance and lets callers drive it by its AEffect,
 * while render() passes the same object's engine to the reference loop. Callers check effect() for
 * null first, since render() and the voice counts use the instrument unchecked.
 */
#include "soak_reference.h"

#include "plugin/sampler_effect.h"
#include "reference_renderer.h"

namespace quintarello::test {

struct ReferenceInstrument::Parts {
  std::unique_ptr<vst::AudioEffect> effect;
  SamplerEffect* instrument = nullptr;
};

ReferenceInstrument::ReferenceInstrument(vst::AudioMasterCallback host)
    : parts_(std::make_unique<Parts>()) {
  parts_->effect.reset(createEffectInstance(host));
  // Null when no effect was made or it is not a SamplerEffect; effect() reports both cases as
  // null.
  parts_->instrument = dynamic_cast<SamplerEffect*>(parts_->effect.get());
}

// Defined here, where Parts is complete, because unique_ptr needs the full type to delete it.
ReferenceInstrument::~ReferenceInstrument() = default;

vst::AEffect* ReferenceInstrument::effect() const {
  return parts_->instrument != nullptr ? parts_->effect->getAeffect() : nullptr;
}

void ReferenceInstrument::render(float** outputs, std::int32_t frames) {
  referenceProcessReplacing(parts_->instrument->instrument.engine, outputs, frames);
}

int ReferenceInstrument::openVoices() const {
  int count = 0;
  for (const Voice& voice : parts_->instrument->instrument.engine.voices())
    count += voice.active || voice.releasing;
  return count;
}

int ReferenceInstrument::heldVoices() const {
  int count = 0;
  for (const Voice& voice : parts_->instrument->instrument.engine.voices()) count += voice.active;
  return count;
}

}  // namespace quintarello::test
