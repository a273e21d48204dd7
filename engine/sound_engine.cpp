#include "engine/sound_engine.h"

namespace quintarello {

SoundEngine::SoundEngine(const SampleLibrary& library, render::KernelChoice kernels)
    : library_(library), kernels_(render::kernelsFor(kernels)) {}

SoundEngine::~SoundEngine() = default;

void SoundEngine::reset() {
  clearEvents();
  for (Voice& voice : voices()) {
    voice.active = false;
    voice.releasing = false;
    voice.note = kInitialNote;
    voice.velocity = 0;
  }
  pitchBend = 0;
  expression = kInitialExpression;
  volume.store(kInitialVolume, std::memory_order_relaxed);
  bendRange.store(kInitialBendRange, std::memory_order_relaxed);
}

}  // namespace quintarello
