/*
 * Puts an instrument model behind a plug-in record, so that a caller holding the record reaches
 * the model through plain function pointers. The constructor fills the record and stores the
 * wrapper's own address in it. Each callback goes from that address back to the model, and the
 * dispatcher turns opcodes into model calls, copying names and texts into the caller's buffer.
 */
#include "model_effect.h"

#include <cstring>
#include <limits>

namespace quintarello::model {

namespace {

InstrumentModel& modelOf(vst::AEffect* effect) {
  return static_cast<ModelEffect*>(effect->object)->model();
}

// Zeroing first and copying at most places - 1 bytes leaves a terminating zero even when the text
// is cut: with 9 places, 8 characters fit. `places` must be at least 1.
void copyText(const std::string& text, char* into, std::size_t places) {
  std::memset(into, 0, places);
  std::memcpy(into, text.data(), text.size() < places - 1 ? text.size() : places - 1);
}

}  // namespace

ModelEffect::ModelEffect(const std::string& dataDirectory) : model_(dataDirectory) {
  record_.magic = vst::kEffectMagic;
  record_.numPrograms = 129;
  record_.numParams = 2;
  record_.numOutputs = 2;
  // The callbacks cast this pointer back to ModelEffect, so the record works only while this
  // object stays at its address.
  record_.object = this;
  record_.dispatcher = &ModelEffect::dispatch;
  record_.setParameter = [](vst::AEffect* effect, std::int32_t index, float value) {
    modelOf(effect).setParameter(index, value);
  };
  record_.getParameter = [](vst::AEffect* effect, std::int32_t index) {
    return modelOf(effect).getParameter(index);
  };
  record_.processReplacing = [](vst::AEffect* effect, float**, float** outputs,
                                std::int32_t frames) {
    if (outputs != nullptr) modelOf(effect).processReplacing(outputs, frames);
  };
}

std::intptr_t ModelEffect::dispatch(vst::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                    std::intptr_t value, void* ptr, float) {
  InstrumentModel& model = modelOf(effect);
  switch (opcode) {
    case vst::effSetProgram:
      // Only values below the program count reach the instrument, the lowest cut to 32 bits.
      if (value < 129) {
        // Without the clamp, a 64-bit -4294967295 would wrap to program 1 in the cast instead of
        // staying negative.
        constexpr std::intptr_t lowest = std::numeric_limits<std::int32_t>::min();
        model.setProgram(static_cast<std::int32_t>(value < lowest ? lowest : value));
      }
      return 0;
    case vst::effGetProgram:
      return model.getProgram();
    case vst::effSetProgramName:
      if (ptr != nullptr) model.setProgramName(static_cast<const char*>(ptr));
      return 0;
    case vst::effGetProgramName:
      if (ptr != nullptr)
        copyText(model.programName(model.getProgram()), static_cast<char*>(ptr), 25);
      return 0;
    case vst::effGetProgramNameIndexed:
      if (index < 0 || index > 128 || ptr == nullptr) return 0;
      copyText(model.programName(index), static_cast<char*>(ptr), 25);
      return 1;
    case vst::effGetParamDisplay:
      if (ptr != nullptr) copyText(model.parameterDisplay(index), static_cast<char*>(ptr), 9);
      return 0;
    case vst::effProcessEvents:
      if (ptr == nullptr) return 0;
      model.processEvents(*static_cast<const vst::VstEvents*>(ptr));
      return 1;
    default:
      return 0;
  }
}

}  // namespace quintarello::model
