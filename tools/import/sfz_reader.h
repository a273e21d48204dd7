#pragma once
// The SFZ reader's entry point, as the importer's command line calls it. The reader fills the
// same SourceInstrument that the SoundFont reader fills (one preset for the whole file).

#include <string>
#include <vector>

#include "tools/import/memory_limit.h"
#include "tools/import/source_instrument.h"

namespace quintarello::import {

/// Reads the SFZ file at `path` and the sample files it names into `out` (which the caller
/// passes empty). On malformed input answers false and sets `error` to one message naming the
/// file and the line; `out` is then to be discarded. Unknown opcodes are not errors: they go
/// to `out.notes`, one line each.
bool readSfzFile(const std::string& path, SourceInstrument& out, std::string& error);
/// The same, with the decoded samples counted in `memory`: a sample that does not fit stops
/// the read with a message. A sample file named twice, in any spelling, is decoded once.
bool readSfzFile(const std::string& path, SourceInstrument& out, std::string& error,
                 MemoryLimit& memory);

/// The files a read of the SFZ file at `path` opens, found as readSfzFile finds them but with
/// no sample decoded: the file, the files it includes, then the sample files its regions name
/// (each once, as found, or as named where none is found), so that a copy of the import can be
/// known to be stale. False with readSfzFile's message for malformed text.
bool listSfzFiles(const std::string& path, std::vector<std::string>& files, std::string& error);

}  // namespace quintarello::import
