#pragma once
// A strict reader of Standard MIDI Files (format 0 and 1). It keeps what a player needs: every
// channel message with its absolute tick, in time order across all tracks, and the tempo map.
// Meta events other than tempo, and system-exclusive events, are skipped. Anything malformed
// is rejected with a MidiFileError naming the byte offset where reading failed; no input can
// make it read out of bounds or allocate more than a bounded multiple of the input's size.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quintarello::midi {

/// Largest file accepted, in bytes; bounds every allocation the reader makes.
inline constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;
/// Longest song accepted, in seconds (the time of its last channel message).
inline constexpr std::uint64_t kMaxSongSeconds = 24 * 60 * 60;
/// Tempo before the file's first tempo event: 120 quarter notes a minute.
inline constexpr std::uint32_t kDefaultMicrosPerQuarter = 500000;

class MidiFileError : public std::runtime_error {
 public:
  /// `offset` is the byte offset in the file where the fault was found.
  MidiFileError(std::size_t offset, const std::string& what);
  std::size_t offset() const { return offset_; }

 private:
  std::size_t offset_;
};

/// One channel message (status 0x80..0xEF), running status already expanded.
struct ChannelMessage {
  std::uint64_t tick = 0;
  /// Status byte and one or two data bytes; `size` is 2 for program change and channel
  /// pressure, else 3 (bytes[2] is then 0).
  std::uint8_t bytes[3] = {0, 0, 0};
  std::uint8_t size = 3;
  /// Index of the track chunk it came from, 0-based.
  std::uint16_t track = 0;
  /// Byte offset of the message in the file (of its status byte, or of its first data byte
  /// under running status).
  std::size_t offset = 0;

  int channel() const { return bytes[0] & 0x0F; }
  int kind() const { return bytes[0] & 0xF0; }
};

struct TempoChange {
  std::uint64_t tick = 0;
  std::uint32_t microsPerQuarter = kDefaultMicrosPerQuarter;
};

/// The header's division: ticks per quarter note, or SMPTE frames per second and ticks per
/// frame (time then runs at a fixed rate and tempo events do not count).
struct Division {
  bool smpte = false;
  /// Ticks per quarter note, 1..32767 (when not SMPTE).
  std::uint16_t ticksPerQuarter = 0;
  /// 24, 25, 29 (drop-frame, 30000/1001 frames per second) or 30 (when SMPTE).
  std::uint8_t framesPerSecond = 0;
  /// 1..255 (when SMPTE).
  std::uint8_t ticksPerFrame = 0;
};

struct MidiFile {
  /// 0 or 1.
  int format = 0;
  Division division;
  /// All tracks merged: ascending tick; equal ticks keep track order, then file order.
  std::vector<ChannelMessage> messages;
  /// All tempo events of all tracks, ascending tick, equal ticks in the order read (the last
  /// one at a tick wins).
  std::vector<TempoChange> tempoChanges;
};

/// Parses a whole file held in memory. Throws MidiFileError.
MidiFile parseMidiFile(std::span<const std::uint8_t> bytes);

/// Reads and parses the file at `path`. Throws MidiFileError (offset 0 when the file cannot be
/// read or is too large).
MidiFile readMidiFile(const std::string& path);

}  // namespace quintarello::midi
