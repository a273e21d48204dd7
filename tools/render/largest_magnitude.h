#pragma once
// The peak of what the renderer writes, found as the song goes to the file.

#include <cstdint>

namespace quintarello::render {

/// The largest |value| of `count` values, NaNs left out (0 when there is none; +inf counts).
float largestMagnitude(const float* values, std::int64_t count);

}  // namespace quintarello::render
