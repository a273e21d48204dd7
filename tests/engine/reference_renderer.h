#pragma once
// The block rendering loop written as plainly as it can be: every frame read through the key
// map with its bounds test, one voice after another. The engine's own renderer must match it
// bit for bit; the differential test and the benchmarks hold them side by side.

#include <cstdint>

#include "engine/sound_engine.h"

namespace quintarello::test {

/// Renders `sampleFrames` frames of `engine` into outputs[0] and outputs[1] exactly as
/// SoundEngine::processReplacing promises, applying queued events at their frames.
void referenceProcessReplacing(SoundEngine& engine, float** outputs, std::int32_t sampleFrames);

}  // namespace quintarello::test
