/*
 * Places a MIDI file's channel messages on audio frames and deals them into parts, one for the
 * whole song or one per used channel. The two queries after it only read finished parts: one finds
 * where the song ends, the other whether the order between parts can matter.
 */
#include "tools/render/song_schedule.h"

#include <algorithm>
#include <array>

#include "tools/render/midi/tempo_map.h"

namespace quintarello::render {

std::vector<SongPart> scheduleSong(const midi::MidiFile& file, std::uint32_t sampleRate,
                                   bool perChannel) {
  midi::TempoMap tempo(file);
  std::array<SongPart, 16> channels;
  SongPart all;
  for (const midi::ChannelMessage& message : file.messages) {
    TimedMessage timed;
    timed.frame = tempo.frameAt(message.tick, sampleRate);
    std::copy(std::begin(message.bytes), std::end(message.bytes), timed.bytes);
    timed.size = message.size;
    (perChannel ? channels[static_cast<std::size_t>(message.channel())] : all)
        .messages.push_back(timed);
  }
  std::vector<SongPart> parts;
  if (!perChannel) {
    if (!all.messages.empty()) parts.push_back(std::move(all));
    return parts;
  }
  for (int channel = 0; channel < 16; ++channel) {
    SongPart& part = channels[static_cast<std::size_t>(channel)];
    // Silent channels leave no part, so a part's index is not its channel: with channels 0 and 9
    // in use, channel 9 is parts[1].
    if (part.messages.empty()) continue;
    part.channel = channel;
    parts.push_back(std::move(part));
  }
  return parts;
}

std::int64_t lastMessageFrame(const std::vector<SongPart>& parts) {
  std::int64_t last = -1;
  for (const SongPart& part : parts) {
    // Relies on each part being in time order: its last message then has its highest frame.
    if (!part.messages.empty()) last = std::max(last, part.messages.back().frame);
  }
  return last;
}

bool partsShareParameterControllers(const std::vector<SongPart>& parts) {
  const auto carries = [](const SongPart& part) {
    return std::any_of(part.messages.begin(), part.messages.end(), [](const TimedMessage& m) {
      const std::uint8_t controller = m.bytes[1];
      return (m.bytes[0] & 0xF0) == 0xB0 &&
             (controller == 6 || controller == 38 || controller == 100 || controller == 101);
    });
  };
  return std::count_if(parts.begin(), parts.end(), carries) >= 2;
}

}  // namespace quintarello::render
