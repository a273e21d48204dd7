#include <atomic>

#include "plugin/sampler_effect.h"

namespace quintarello {

std::int32_t SamplerEffect::getProgram() { return bank.curProgram; }

void SamplerEffect::setProgram(std::int32_t program) {
  const Program* selected = bank.select(program);
  if (selected == nullptr) return;
  buildKeyMap(*selected, engine.keyMap);
  engine.volume.store(selected->volume, std::memory_order_relaxed);
  engine.bendRange.store(selected->bendRange, std::memory_order_relaxed);
}

void SamplerEffect::setProgramName(const char* name) { bank.setProgramName(name); }

void SamplerEffect::getProgramName(char* name) { bank.getProgramName(name); }

bool SamplerEffect::getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) {
  return bank.getProgramNameIndexed(category, index, text);
}

}  // namespace quintarello
