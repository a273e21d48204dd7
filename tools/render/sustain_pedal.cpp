/*
 * Delays the note-offs that arrive under a pressed pedal until something ends the sustain. One
 * pass per part copies messages to a new list, while a record for each channel keeps the pedal's
 * state and the pending note-offs. The new list replaces the old one at the end.
 */
#include "tools/render/sustain_pedal.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quintarello::render {

namespace {

constexpr std::uint8_t kSustainController = 64;
constexpr std::uint8_t kPedalDownFrom = 64;
constexpr std::uint8_t kAllSoundOff = 120;
constexpr std::uint8_t kResetAllControllers = 121;
constexpr std::uint8_t kAllNotesOff = 123;

struct Channel {
  bool pedalDown = false;
  // One slot per key: a second note-off under the same pedal replaces the first, so one at most is
  // sent later.
  std::array<std::optional<TimedMessage>, 128> held;
};

bool isNoteOff(const TimedMessage& m) {
  const int kind = m.bytes[0] & 0xF0;
  return m.size == 3 && (kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0));
}

bool isNoteOn(const TimedMessage& m) {
  return m.size == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0;
}

bool isController(const TimedMessage& m, std::uint8_t controller) {
  return m.size == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == controller;
}

void releaseHeld(Channel& channel, std::int64_t frame, std::vector<TimedMessage>& out) {
  for (auto& note : channel.held) {
    if (!note) continue;
    // Keeping its original, earlier frame would break the list's time order.
    note->frame = frame;
    out.push_back(*note);
    note.reset();
  }
}

}  // namespace

void holdNotesWhilePedalDown(std::vector<SongPart>& parts) {
  for (SongPart& part : parts) {
    if (part.messages.empty()) continue;
    // Fresh for each part, so a pedal pressed in one part holds nothing in another.
    std::array<Channel, 16> channels;
    std::vector<TimedMessage> out;
    // Messages are moved or dropped but never added, so the input's size is enough.
    out.reserve(part.messages.size());
    for (const TimedMessage& message : part.messages) {
      Channel& channel = channels[message.bytes[0] & 0x0F];
      const std::uint8_t key = message.bytes[1] & 0x7F;
      if (isNoteOff(message) && channel.pedalDown) {
        channel.held[key] = message;
        continue;
      }
      if (isNoteOn(message) && channel.held[key]) {
        TimedMessage off = *channel.held[key];
        off.frame = message.frame;
        out.push_back(off);
        channel.held[key].reset();
      } else if (isController(message, kSustainController)) {
        const bool down = message.bytes[2] >= kPedalDownFrom;
        if (!down) releaseHeld(channel, message.frame, out);
        channel.pedalDown = down;
      } else if (isController(message, kResetAllControllers)) {
        releaseHeld(channel, message.frame, out);
        channel.pedalDown = false;
      } else if (isController(message, kAllNotesOff) || isController(message, kAllSoundOff)) {
        // Forgets the note-offs but leaves the pedal as it was: if down, it goes on holding later
        // ones.
        for (auto& note : channel.held) note.reset();
      }
      out.push_back(message);
    }
    const std::int64_t end = part.messages.back().frame;
    // A pedal never lifted would otherwise leave its notes without any note-off.
    for (Channel& channel : channels) releaseHeld(channel, end, out);
    part.messages = std::move(out);
  }
}

}  // namespace quintarello::render
