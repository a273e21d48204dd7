#pragma once
// A sample file that an SFZ region names, decoded through libsndfile (WAV, FLAC, Ogg Vorbis,
// AIFF and whatever else it reads) into the importer's model.

#include <cstdint>
#include <string>

#include "tools/import/memory_limit.h"
#include "tools/import/source_instrument.h"

namespace quintarello::import {

/// The most frames of one channel a sample may have (about 50 minutes at 44.1 kHz): the
/// decoded floats of a longer one would not fit the importer's memory anyway.
inline constexpr std::uint64_t kSfzMaxSampleFrames = std::uint64_t{1} << 27;

/// Decodes the file at `path` into `out`: float frames, its rate, its channel count (mono or
/// stereo only), and what the file says of itself in its instrument data (a WAV `smpl` chunk,
/// an AIFF `INST` chunk): the root key and the first loop, kept only when the loop lies inside
/// the sample. `out.name` is left to the caller. False with a reason in `why` (no sentence
/// head; the caller says which file) when the file is not a regular file, cannot be decoded,
/// has no frames, more than two channels, a rate outside 1..768000 or more than
/// kSfzMaxSampleFrames frames, or when its frames do not fit in `memory` (which counts them).
bool decodeSampleFile(const std::string& path, SourceSample& out, std::string& why,
                      MemoryLimit& memory);

}  // namespace quintarello::import
