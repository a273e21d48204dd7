#pragma once
// The render kernels an engine uses, chosen once when it is made from what the processor can
// do: the direct path's recurrence and the mixing pass, each at the widest lane width the
// processor runs (the build itself assumes only what every processor of its target has).

#include <cstdint>

#include "engine/voice_run.h"

namespace quintarello::render {

/// Which kernels an engine may take. The module always takes the widest; tests also make
/// engines on the baseline ones, so that both are held to the reference on any processor.
enum class KernelChoice : std::uint8_t {
  /// What every processor of the build's target runs: two lanes (SSE2) on x86-64, one lane
  /// where the build has no vector kernels.
  kBaseline,
  /// The widest this processor runs (eight lanes where it has AVX-512, four where it has
  /// AVX2), else the baseline.
  kWidest,
  /// The four-lane ones where the processor has AVX2, else the baseline: what a processor
  /// without AVX-512 takes, held to the reference on one with it too.
  kFourLanes,
};

/// The most runs a group renderDirect takes side by side, on any kernels.
inline constexpr int kWidestGroupVoices = 8;

struct Kernels {
  /// As renderDirect (direct_render.h).
  std::int32_t (*renderDirect)(VoiceRun* const* runs, int count, bool allHeld, std::int32_t from,
                               std::int32_t to);
  /// Moves `count` (1..kMoveOnVoices) runs that read past their end on over frames [from, to),
  /// none ended; `allHeld` when none is releasing. Stops before the frame on which a release
  /// would end; answers the frame reached.
  std::int32_t (*moveOn)(VoiceRun* const* runs, int count, bool allHeld, std::int32_t from,
                         std::int32_t to);
  /// out[k] (and copy[k], unless copy is null) = the sum from +0.0 of sources[0][k], ...
  /// sources[count - 1][k] in that order, rounded to float after every one, for k < frames.
  void (*mixChannel)(const double* const* sources, int count, float* out, float* copy,
                     std::int32_t frames);
  /// As powersOfTwo (base/power_of_two_pairs.h), the same bits: the frequencies of the voices
  /// a pitch change retunes.
  void (*powersOfTwo)(const double* y, double* out, int count);
  /// For reports and tests: "scalar", "sse2", "avx2" or "avx512".
  const char* name;
  /// As mixGainedMono (direct_render.h): an extended set's mono runs to both sides.
  void (*mixGainedMono)(const double* const* sources, const double* leftGains,
                        const double* rightGains, int count, float* left, float* right,
                        std::int32_t frames);
  /// The most runs renderDirect takes in a group (kRenderGroupVoices, or kWidestGroupVoices
  /// for eight lanes): the block renderer groups the runs of a layout by this many.
  int groupVoices;
};

/// The kernels `choice` gives on this processor (the processor is asked once).
const Kernels& kernelsFor(KernelChoice choice);

}  // namespace quintarello::render
