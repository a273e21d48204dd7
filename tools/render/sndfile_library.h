#pragma once
// libsndfile, which encodes the FLAC output, opened at run time: a render to WAV then never
// maps it, nor the seven codec libraries it needs, whose loading and relocation cost more
// than the rest of the renderer's start. One source file per system implements this header.

#include <string>

namespace quintarello::render {

/// The name the system's loader finds libsndfile by, for messages.
extern const char* const kSndfileLibraryName;

/// Opens libsndfile from the system's library search path; null, with `reason` set, when it
/// cannot. The library stays loaded until the process ends.
void* openSndfileLibrary(std::string& reason);

/// The address of the function `name` in `library` (as openSndfileLibrary gave it), or null
/// when it has none.
void* sndfileFunction(void* library, const char* name);

}  // namespace quintarello::render
