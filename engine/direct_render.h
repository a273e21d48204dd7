#pragma once
// Rendering frames whose reads all lie inside the samples, without a test per read.

#include <cstdint>

#include "engine/voice_run.h"

namespace quintarello::render {

/// Frames [from, to) of `count` (1..kRenderGroupVoices) runs of one layout side by side;
/// every run must read frames n and n + 1 at or below its directLast on all those frames.
/// `allHeld` when no run is releasing. Stops before a frame on which a release would end (the
/// tested path takes it); answers the frame reached.
std::int32_t renderDirect(VoiceRun* const* runs, int count, bool allHeld, std::int32_t from, std::int32_t to);

}  // namespace quintarello::render
