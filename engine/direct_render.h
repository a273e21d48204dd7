#pragma once
// Rendering frames whose reads all lie inside the samples, without a test per read.

#include <cstdint>

#include "engine/voice_run.h"

namespace quintarello::render {

/// Frames [from, to) of `count` (1..kRenderGroupVoices; the eight-lane kernels take up to
/// kWidestGroupVoices, Kernels::groupVoices) runs of one layout side by side;
/// every run must read frames n and n + 1 at or below its directLast on all those frames.
/// `allHeld` when no run is releasing. Stops before a frame on which a release would end (the
/// tested path takes it); answers the frame reached. The baseline kernels (Kernels).
std::int32_t renderDirect(VoiceRun* const* runs, int count, bool allHeld, std::int32_t from,
                          std::int32_t to);

/// left[k] and right[k] = the sum in doubles from +0.0 of sources[v][k] x leftGains[v]
/// (rightGains[v]), v in order, rounded to float once, for k < frames (Kernels::mixGainedMono).
void mixGainedMono(const double* const* sources, const double* leftGains, const double* rightGains,
                   int count, float* left, float* right, std::int32_t frames);

/// The mixing pass's baseline kernel (Kernels::mixChannel).
void mixChannel(const double* const* sources, int count, float* out, float* copy,
                std::int32_t frames);

}  // namespace quintarello::render
