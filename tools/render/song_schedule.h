#pragma once
// The MIDI file's channel messages placed on audio frames, grouped into the parts that the
// renderer plays on separate plug-in instances.

#include <cstdint>
#include <vector>

#include "tools/render/midi/midi_file.h"

namespace quintarello::render {

struct TimedMessage {
  /// Frame from the start of the song at which the message acts.
  std::int64_t frame = 0;
  std::uint8_t bytes[3] = {0, 0, 0};
  std::uint8_t size = 3;

  bool isProgramChange() const { return (bytes[0] & 0xF0) == 0xC0; }
};

struct SongPart {
  /// The MIDI channel (0..15) whose messages the part holds, or -1 for all of them.
  int channel = -1;
  /// In time order, equal frames in the file's merged order.
  std::vector<TimedMessage> messages;
};

/// One part holding every message, or (`perChannel`) one part per MIDI channel the file uses,
/// in ascending channel order. Empty when the file holds no channel message.
std::vector<SongPart> scheduleSong(const midi::MidiFile& file, std::uint32_t sampleRate,
                                   bool perChannel);

/// The frame of the last message of all parts, or -1 when there is none.
std::int64_t lastMessageFrame(const std::vector<SongPart>& parts);

/// True when two or more parts carry a control change of controller 6, 38, 100 or 101 (data
/// entry and registered parameter numbers, on any channel). A plug-in may track those once for
/// all its instances, as ours does, so the result of such a song depends on the order in which
/// its parts' instances receive them.
bool partsShareParameterControllers(const std::vector<SongPart>& parts);

}  // namespace quintarello::render
