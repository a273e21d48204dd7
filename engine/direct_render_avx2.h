#pragma once
// The direct kernels for the 16-bit mono layout in the four lanes of 256-bit registers, for
// processors with AVX2 (chosen at run time; the build itself assumes only SSE2).

#include <cstdint>

#include "engine/for_each_voice.h"
#include "engine/voice_run.h"

#if defined(QUINTARELLO_SSE2) && (defined(__GNUC__) || defined(__clang__))
#define QUINTARELLO_AVX2 1
// Marks the functions that use AVX2 instructions (the kernels below and the mixing pass's wide
// sums); the rest of the module runs on any x86-64, and hasAvx2() chooses at run time.
#define QUINTARELLO_USES_AVX2 __attribute__((target("avx2")))
#endif

namespace quintarello::render {

#ifdef QUINTARELLO_AVX2
/// True when this processor runs the kernel below (asked once) and it is not turned off.
bool hasAvx2();
/// Turns the kernel below off (or on again where the processor has it), so that tests can
/// check the two-lane kernels on any processor. Takes effect from the next group rendered.
void allowAvx2(bool allowed);

/// As renderDirect for one run of the 16-bit mono layout, in steps of four frames: stops before
/// the last one to three frames, and before four on which its release would end. Answers the
/// frame reached; the run's position and level are those of that frame.
std::int32_t renderSingleMono16(VoiceRun& run, bool allHeld, std::int32_t from, std::int32_t to);

/// As renderDirect, for exactly four runs of the 16-bit mono layout (a lane may repeat the run
/// of another): the same operations lane by lane, so the same bits.
std::int32_t renderQuadMono16(VoiceRun* const* runs, bool allHeld, std::int32_t from, std::int32_t to);
#endif

}  // namespace quintarello::render
