/*
 * Assembles MIDI file bytes from small pieces: each function returns a fresh byte string, and
 * tests join headers, tracks and events into a whole or a deliberately broken file. No piece is
 * checked against another.
 */
#include "support/midi_fixture.h"

namespace quintarello::test {

Bytes varLen(std::uint64_t value) {
  // Groups of seven bits are taken from the low end, each later one put in front with its top bit
  // set: 200 gives 81 48 in hex.
  Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
  for (value >>= 7; value != 0; value >>= 7) {
    out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  }
  return out;
}

Bytes smfHeader(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
  Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
  // High byte first: a division of 480 becomes 01 E0.
  for (std::uint16_t value : {format, tracks, division}) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  }
  return out;
}

Bytes smfTrack(const Bytes& events) {
  Bytes out{'M', 'T', 'r', 'k'};
  auto size = static_cast<std::uint32_t>(events.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(size >> shift));
  out.insert(out.end(), events.begin(), events.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes tempoEvent(std::uint32_t delta, std::uint32_t microsPerQuarter) {
  return join({varLen(delta),
               {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsPerQuarter >> 16),
                static_cast<std::uint8_t>(microsPerQuarter >> 8),
                static_cast<std::uint8_t>(microsPerQuarter)}});
}

Bytes endOfTrack(std::uint32_t delta) {
  return join({varLen(delta), {0xFF, 0x2F, 0x00}});
}

}  // namespace quintarello::test
