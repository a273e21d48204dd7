// Bytes as a Standard MIDI File for the renderer's reader: it either rejects them with a
// MidiFileError or gives a song in time order, which the tempo map and the scheduler then
// place on audio frames without going backwards, and which --sustain's pedal then rewrites
// without moving a frame, losing a message other than a note-off, or making one up.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/render/midi/midi_file.h"
#include "tools/render/midi/tempo_map.h"
#include "tools/render/song_schedule.h"
#include "tools/render/sustain_pedal.h"

namespace {

using quintarello::fuzz::check;
namespace midi = quintarello::midi;

bool isNoteOff(const quintarello::render::TimedMessage& m) {
  const int kind = m.bytes[0] & 0xF0;
  return m.size == 3 && (kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0));
}

void checkPedal(std::vector<quintarello::render::SongPart> parts) {
  const std::vector<quintarello::render::SongPart> before = parts;
  quintarello::render::holdNotesWhilePedalDown(parts);
  check(parts.size() == before.size(), "the pedal changed the parts");
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const auto& in = before[p].messages;
    const auto& out = parts[p].messages;
    std::size_t offsIn = 0, offsOut = 0, others = 0, i = 0;
    for (const auto& m : in) offsIn += isNoteOff(m) ? 1 : 0;
    for (std::size_t o = 0; o < out.size(); ++o) {
      if (o > 0) check(out[o - 1].frame <= out[o].frame, "the pedal sent a message back in time");
      if (isNoteOff(out[o])) {
        ++offsOut;
        check(out[o].frame <= in.back().frame, "a note-off after the part's end");
        continue;
      }
      // Every other message comes through in its order, on its frame.
      while (i < in.size() && isNoteOff(in[i])) ++i;
      check(i < in.size() && in[i].frame == out[o].frame &&
                std::equal(in[i].bytes, in[i].bytes + 3, out[o].bytes),
            "the pedal changed a message other than a note-off");
      ++i;
      ++others;
    }
    check(offsOut <= offsIn, "the pedal made up note-offs");
    check(others + offsIn == in.size(), "the pedal lost a message other than a note-off");
  }
}

void checkSong(const midi::MidiFile& song, std::size_t fileBytes) {
  check(song.format == 0 || song.format == 1, "a format other than 0 and 1");
  // Every message and tempo event takes at least one byte of the file.
  check(song.messages.size() + song.tempoChanges.size() <= fileBytes, "more events than bytes");
  for (std::size_t i = 0; i < song.messages.size(); ++i) {
    const midi::ChannelMessage& message = song.messages[i];
    check(message.kind() >= 0x80 && message.kind() <= 0xE0, "not a channel message");
    check(message.size == 2 || message.size == 3, "a message of odd length");
    check(message.bytes[1] < 0x80 && message.bytes[2] < 0x80, "a data byte with its top bit");
    check(message.offset < fileBytes, "a message outside the file");
    if (i > 0) check(song.messages[i - 1].tick <= message.tick, "messages out of time order");
  }
  for (std::size_t i = 1; i < song.tempoChanges.size(); ++i) {
    check(song.tempoChanges[i - 1].tick <= song.tempoChanges[i].tick, "tempo out of order");
  }

  const midi::TempoMap tempo(song);
  for (std::uint32_t rate : {1u, 44100u, 1u << 24}) {
    std::int64_t previous = 0;
    for (const midi::ChannelMessage& message : song.messages) {
      const std::int64_t frame = tempo.frameAt(message.tick, rate);
      check(frame >= previous, "a later tick on an earlier frame");
      previous = frame;
    }
  }
  for (bool perChannel : {false, true}) {
    std::size_t placed = 0;
    for (const quintarello::render::SongPart& part :
         quintarello::render::scheduleSong(song, 48000, perChannel)) {
      for (std::size_t i = 1; i < part.messages.size(); ++i) {
        check(part.messages[i - 1].frame <= part.messages[i].frame, "a part going backwards");
      }
      placed += part.messages.size();
    }
    check(placed == song.messages.size(), "the schedule lost or made up messages");
    checkPedal(quintarello::render::scheduleSong(song, 48000, perChannel));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  midi::MidiFile song;
  try {
    song = midi::parseMidiFile(std::span<const std::uint8_t>(data, size));
  } catch (const midi::MidiFileError& error) {
    check(error.offset() <= size, "an error offset outside the file");
    return 0;
  }
  checkSong(song, size);
  return 0;
}
