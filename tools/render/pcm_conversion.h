#pragma once
// Float samples to 16-bit and 24-bit PCM exactly as libsndfile converts them when clipping is
// on, so that our WAV files stay byte for byte what it wrote: the value times 2^31, rounded to
// the nearest 32-bit integer (2^31 and above clip to full scale, NaN and -2^31 and below give
// the most negative value), then its top 16 or 24 bits. The discarded bits are dropped, not
// rounded, so the result leans toward minus infinity by up to one step.

#include <cstddef>
#include <cstdint>

namespace quintarello::render {

/// Converts `count` values from `from` into 2 * `count` bytes at `to`, each sample little
/// endian. Expects the processor's default rounding (to nearest, ties to even).
void floatToPcm16(const float* from, unsigned char* to, std::size_t count);

/// Converts `count` values from `from` into 3 * `count` bytes at `to`, each sample little
/// endian. Expects the processor's default rounding.
void floatToPcm24(const float* from, unsigned char* to, std::size_t count);

}  // namespace quintarello::render
