// The module's only exported functions. Hosts find them by name with dlsym/GetProcAddress.

#include <new>

#include "plugin/sampler_effect.h"
#include "vst/aeffect.h"

#if defined(_WIN32)
// The .def file exports both names.
#define QUINTARELLO_EXPORT
#else
#define QUINTARELLO_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

/// Creates one instrument for the host and returns its record; null when the host's version
/// answer is 0 (nothing is created and the host is not called again), when there is no host
/// callback to ask, or when the instrument cannot be made.
QUINTARELLO_EXPORT vst::AEffect* VSTPluginMain(vst::AudioMasterCallback audioMaster);
}

vst::AEffect* VSTPluginMain(vst::AudioMasterCallback audioMaster) {
  try {
    if (audioMaster == nullptr) return nullptr;
    if (audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    vst::AudioEffect* effect = quintarello::createEffectInstance(audioMaster);
    return effect != nullptr ? effect->getAeffect() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

#if !defined(_WIN32)
// Old Linux hosts look the entry point up as "main". A C++ function may not carry that name,
// so a second symbol is bound to the same code at the assembler level.
extern "C" QUINTARELLO_EXPORT vst::AEffect* vstPluginMainAlias(vst::AudioMasterCallback) __asm__(
    "main") __attribute__((alias("VSTPluginMain")));
#endif
