#pragma once
// A strict reader of SoundFont 2 files (.sf2, versions 2.x) and of their Ogg Vorbis variant
// (.sf3, version 3.x) into a SourceInstrument: presets, their zones with the generators the
// importer bridges folded together (global zones, preset over instrument), and the samples the
// kept zones play. Stereo-linked pairs that a preset plays side by side become one zone with a
// left and a right sample.
//
// Every count and index read from the file is bounded before it sizes an allocation or indexes
// a table; a malformed file is refused as a whole with one message that names the file and the
// byte offset of the first fault.

#include <string>

#include "tools/import/memory_limit.h"
#include "tools/import/source_instrument.h"

namespace quintarello::import {

/// Reads the SoundFont at `path` into `out` (passed empty). False on malformed input or a
/// failed read, with `error` set to "<path>: byte <offset>: <what>"; `out` is then to be
/// discarded. Generators and modulators the importer does not carry are counted in `out.notes`.
bool readSoundFontFile(const std::string& path, SourceInstrument& out, std::string& error);
/// The same, with the decoded samples counted in `memory`: a sample that does not fit stops
/// the read with a message. Names are written as UTF-8 (Latin-1 transcoded).
bool readSoundFontFile(const std::string& path, SourceInstrument& out, std::string& error,
                       MemoryLimit& memory);

}  // namespace quintarello::import
