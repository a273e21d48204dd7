#pragma once
// The model behind an AEffect record of its own, so that a test drives the model and the
// built module through the same calls: the dispatcher's program, name, parameter-text and
// event opcodes (every other answers 0 and changes nothing, as none changes what plays),
// setParameter, getParameter and processReplacing.

#include <memory>
#include <string>

#include "instrument_model.h"
#include "vst/aeffect.h"

namespace quintarello::model {

class ModelEffect {
 public:
  explicit ModelEffect(const std::string& dataDirectory);
  ModelEffect(const ModelEffect&) = delete;
  ModelEffect& operator=(const ModelEffect&) = delete;

  vst::AEffect* effect() { return &record_; }
  InstrumentModel& model() { return model_; }

 private:
  static std::intptr_t dispatch(vst::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                std::intptr_t value, void* ptr, float opt);

  InstrumentModel model_;
  vst::AEffect record_{};
};

}  // namespace quintarello::model
