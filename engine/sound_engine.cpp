#include "engine/sound_engine.h"

#include <limits>
#include <new>

namespace quintarello {

SoundEngine::SoundEngine(const SampleLibrary& library)
    : events(new (std::nothrow) vst::VstMidiEvent[kInitialEventCapacity]()), library_(library) {
  if (!events) eventCapacity = 0;
  cachedPitch_.fill(std::numeric_limits<double>::quiet_NaN());  // equal to no pitch
}

SoundEngine::~SoundEngine() = default;

}  // namespace quintarello
