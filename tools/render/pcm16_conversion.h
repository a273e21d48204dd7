#pragma once
// Float samples to 16-bit PCM exactly as libsndfile converts them when clipping is on: the
// value times 2^31, rounded to the nearest 32-bit integer (2^31 and above clip to 32767, NaN
// and -2^31 and below give -32768), then its top 16 bits. Doing it here lets the 16-bit WAV
// be written from shorts, which libsndfile only copies.

#include <cstddef>
#include <cstdint>

namespace quintarello::render {

/// Converts `count` values from `from` into `to`. Expects the processor's default rounding
/// (to nearest, ties to even).
void floatToPcm16(const float* from, std::int16_t* to, std::size_t count);

}  // namespace quintarello::render
