#pragma once
// The reader a source file's name asks for: .sf2 and .sf3 the SoundFont reader, .sfz the SFZ
// reader (letter case ignored).

#include <string>
#include <vector>

#include "tools/import/memory_limit.h"
#include "tools/import/source_instrument.h"

namespace quintarello::import {

/// False with `error` for an unknown extension, or as the reader answers.
bool readSource(const std::string& path, SourceInstrument& out, std::string& error);
/// The same, with the decoded samples counted in `memory`.
bool readSource(const std::string& path, SourceInstrument& out, std::string& error,
                MemoryLimit& memory);

/// The files readSource(path) reads, without reading their sound: the file itself, and for an
/// SFZ file the files it includes and the sample files it names (see listSfzFiles). False
/// with `error` as readSource's for an unknown extension or malformed SFZ text.
bool listSourceFiles(const std::string& path, std::vector<std::string>& files, std::string& error);

}  // namespace quintarello::import
