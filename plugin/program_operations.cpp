/*
 * Passes the host's program calls to the bank, except that selection goes through the instrument,
 * because the engine and the key map must follow the newly selected program.
 */
#include "plugin/sampler_effect.h"

namespace quintarello {

std::int32_t SamplerEffect::getProgram() {
  return instrument.bank.curProgram;
}

void SamplerEffect::setProgram(std::int32_t program) {
  instrument.selectProgram(program);
}

void SamplerEffect::setProgramName(const char* name) {
  instrument.bank.setProgramName(name);
}

void SamplerEffect::getProgramName(char* name) {
  instrument.bank.getProgramName(name);
}

bool SamplerEffect::getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) {
  return instrument.bank.getProgramNameIndexed(category, index, text);
}

}  // namespace quintarello
