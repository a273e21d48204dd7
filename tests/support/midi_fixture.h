#pragma once
// Builds Standard MIDI Files byte by byte for tests, so that malformed files are as easy to
// write as good ones. All numbers are big-endian, as the file format wants.

#include <cstdint>
#include <initializer_list>

#include "support/fixture_writer.h"

namespace quintarello::test {

/// The variable-length number encoding of delta times and lengths (up to 4 bytes for values
/// below 2^28; larger values give the 5-byte form that readers must reject).
Bytes varLen(std::uint64_t value);

/// "MThd", length 6, format, track count, division (ticks per quarter, or the raw SMPTE word).
Bytes smfHeader(std::uint16_t format, std::uint16_t tracks, std::uint16_t division);

/// "MTrk" with the payload's length, then the payload (events as given, no end marker added).
Bytes smfTrack(const Bytes& events);

/// Concatenates byte strings.
Bytes join(std::initializer_list<Bytes> parts);

/// A tempo meta event at `delta`: FF 51 03 and the 24-bit microseconds per quarter note.
Bytes tempoEvent(std::uint32_t delta, std::uint32_t microsPerQuarter);
/// The end-of-track meta event at `delta`.
Bytes endOfTrack(std::uint32_t delta = 0);

}  // namespace quintarello::test
