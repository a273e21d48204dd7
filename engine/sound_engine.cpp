#include "engine/sound_engine.h"

#include <new>

namespace quintarello {

SoundEngine::SoundEngine(const SampleLibrary& library)
    : events(new (std::nothrow) vst::VstMidiEvent[kInitialEventCapacity]()), library_(library) {
  if (!events) eventCapacity = 0;
}

SoundEngine::~SoundEngine() = default;

}  // namespace quintarello
