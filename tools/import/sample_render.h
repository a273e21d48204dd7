#pragma once
// Makes the audio of one planned sample: the played part of the source, its loop unrolled,
// resampled once (libsoxr, very high quality) by the planned ratio, the envelope's attack, hold
// and decay to the sustain level baked in, and the level applied.

#include <cstdint>
#include <vector>

#include "tools/import/import_plan.h"
#include "tools/import/source_instrument.h"

namespace quintarello::import {

/// Interleaved float frames (`channels` values each) at the set's rate, at most
/// `recipe.maxFrames` long when that is set. `gainDb` is the zone's level and the set's together.
/// False with `error` when the resampler fails.
bool renderSample(const SourceInstrument& source, const WaveRecipe& recipe, int channels,
                  std::uint32_t rate, double gainDb, std::vector<float>& out, std::string& error);

/// 16-bit PCM with TPDF dither (two uniform values of one step each); `seed` makes it the same
/// on every run. Values beyond full scale are clipped.
std::vector<std::int16_t> ditherTo16Bits(const std::vector<float>& frames, std::uint32_t seed);

}  // namespace quintarello::import
