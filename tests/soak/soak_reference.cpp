/*
 * Builds the reference model on the SampleData directory beside the running program, renders
 * through the model's AEffect record and counts voices straight from its voice list.
 */
#include "soak_reference.h"

#include <filesystem>

#include "model_effect.h"

namespace quintarello::test {

struct ReferenceInstrument::Parts {
  explicit Parts(const std::string& data) : model(data) {}
  model::ModelEffect model;
};

ReferenceInstrument::ReferenceInstrument() {
  // Resolves the program's own path, so the working directory does not matter; read_symlink throws
  // if it fails.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  parts_ = std::make_unique<Parts>((self.parent_path() / "SampleData").string());
}

// Defined here because unique_ptr needs the complete Parts to delete it.
ReferenceInstrument::~ReferenceInstrument() = default;

vst::AEffect* ReferenceInstrument::effect() const {
  return parts_->model.effect();
}

void ReferenceInstrument::render(float** outputs, std::int32_t frames) {
  vst::AEffect* effect = parts_->model.effect();
  effect->processReplacing(effect, nullptr, outputs, frames);
}

// A voice both active and releasing would count once.
int ReferenceInstrument::openVoices() const {
  int count = 0;
  for (const model::ModelVoice& voice : parts_->model.model().voices())
    count += voice.active || voice.releasing;
  return count;
}

int ReferenceInstrument::heldVoices() const {
  int count = 0;
  for (const model::ModelVoice& voice : parts_->model.model().voices()) count += voice.active;
  return count;
}

}  // namespace quintarello::test
