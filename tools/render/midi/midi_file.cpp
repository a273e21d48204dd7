/*
 * Turns the bytes of a Standard MIDI File into one time-ordered list of channel messages and one
 * of tempo changes. readMidiFile loads the file and hands it to parseMidiFile, which checks the
 * header, walks the chunks and runs a TrackParser over each track. The parsers append to the same
 * MidiFile, track after track, and stable sorts then merge the tracks by tick. Last, a TempoMap
 * built from the sorted result checks that the song is not too long. Each length is compared with
 * the bytes left before it is used, and a fault ends the parse with an exception.
 */
#include "tools/render/midi/midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/render/midi/tempo_map.h"

namespace quintarello::midi {

MidiFileError::MidiFileError(std::size_t offset, const std::string& what)
    : std::runtime_error(what), offset_(offset) {}

namespace {

std::string hexByte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Reads one track chunk and appends what it finds to the shared file_. Positions count from the
// start of the whole file, not of the chunk, so they can go into errors and messages as they are.
// pos_ never passes end_, which the subtraction in skip relies on.
class TrackParser {
 public:
  TrackParser(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end,
              std::uint16_t track, MidiFile& file)
      : bytes_(bytes), pos_(begin), end_(end), track_(track), file_(file) {}

  void parse() {
    // Delta times add up here to the absolute tick. A delta has at most 28 bits and the file at
    // most 2^24 bytes, so 64 bits cannot overflow.
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    while (pos_ < end_) {
      tick += readVariableLength("a delta time");
      std::size_t eventStart = pos_;
      // byte() only looks and does not advance. Under running status this is already the first
      // data byte and has to stay for readChannelMessage: after 90 3C 40, a delta time and 3E 40
      // give the message 90 3E 40.
      std::uint8_t status = byte("an event");
      if (status < 0x80) {
        if (running == 0) {
          throw MidiFileError(eventStart,
                              "data byte " + hexByte(status) + " without a running status");
        }
        status = running;
      } else {
        ++pos_;
      }
      if (status < 0xF0) {
        readChannelMessage(tick, status, eventStart);
        running = status;
      } else if (status == 0xFF) {
        // Running status is kept across meta and system-exclusive events: the standard
        // cancels it there, but a file relying on it is otherwise unambiguous.
        if (readMeta(tick, eventStart)) return;
      } else if (status == 0xF0 || status == 0xF7) {
        skip(readVariableLength("a system-exclusive length"), "a system-exclusive event");
      } else {
        throw MidiFileError(eventStart,
                            "status byte " + hexByte(status) + " is not allowed in a MIDI file");
      }
    }
  }

 private:
  std::uint8_t byte(const char* inside) {
    if (pos_ >= end_) throw MidiFileError(pos_, std::string("track ends inside ") + inside);
    return bytes_[pos_];
  }

  void skip(std::uint64_t count, const char* inside) {
    // Compared with what is left rather than added to pos_ first, so a huge count cannot wrap
    // around.
    if (count > end_ - pos_) {
      throw MidiFileError(pos_, std::string("track ends inside ") + inside + " of " +
                                    std::to_string(count) + " bytes");
    }
    pos_ += static_cast<std::size_t>(count);
  }

  std::uint32_t readVariableLength(const char* what) {
    std::size_t start = pos_;
    std::uint32_t value = 0;
    // Seven bits a byte, high bits first, with the top bit set on all but the last: 81 48 gives 1
    // * 128 + 72 = 200. Four bytes limit the value to 0x0FFFFFFF.
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b = byte(what);
      ++pos_;
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return value;
    }
    throw MidiFileError(start, std::string(what) + " is longer than 4 bytes");
  }

  void readChannelMessage(std::uint64_t tick, std::uint8_t status, std::size_t start) {
    ChannelMessage message;
    message.tick = tick;
    message.track = track_;
    message.offset = start;
    message.bytes[0] = status;
    int kind = status & 0xF0;
    int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    message.size = static_cast<std::uint8_t>(1 + dataBytes);
    for (int i = 1; i <= dataBytes; ++i) {
      std::uint8_t data = byte("a channel message");
      if (data >= 0x80) {
        throw MidiFileError(pos_, "data byte expected after status " + hexByte(status) +
                                      ", found " + hexByte(data));
      }
      message.bytes[i] = data;
      ++pos_;
    }
    // Reached only when every data byte was present and below 0x80, so no partial message gets
    // into the list.
    file_.messages.push_back(message);
  }

  // True at the end-of-track event.
  bool readMeta(std::uint64_t tick, std::size_t eventStart) {
    std::uint8_t type = byte("a meta event");
    ++pos_;
    std::uint32_t length = readVariableLength("a meta event length");
    std::size_t dataOffset = pos_;
    // Skipping first proves that the whole payload lies inside the chunk, which makes the reads
    // from dataOffset below stay in bounds; it also passes over the types that are not kept.
    skip(length, "a meta event");
    if (type == 0x51) {
      if (length != 3) {
        throw MidiFileError(eventStart,
                            "tempo event of " + std::to_string(length) + " bytes (3 expected)");
      }
      // For example 07 A1 20 is 500000 microseconds, or 120 quarter notes a minute.
      std::uint32_t micros = (std::uint32_t{bytes_[dataOffset]} << 16) |
                             (std::uint32_t{bytes_[dataOffset + 1]} << 8) | bytes_[dataOffset + 2];
      if (micros == 0) throw MidiFileError(dataOffset, "tempo of 0 microseconds a quarter note");
      file_.tempoChanges.push_back({tick, micros});
    }
    return type == 0x2F;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
  std::size_t end_;
  std::uint16_t track_;
  MidiFile& file_;
};

// Does no bounds check: the caller has to know that `count` bytes, at most 4, exist from `at` on.
// The same goes for the 4 bytes that tagAt compares.
std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

bool tagAt(std::span<const std::uint8_t> bytes, std::size_t at, const char* tag) {
  return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

// The top bit selects the kind. 01 E0 is 480 ticks per quarter note; in E7 28 the first byte is a
// negative frame rate in two's complement, 256 - 231 = 25, and the second gives 40 ticks per
// frame.
Division readDivision(std::span<const std::uint8_t> bytes) {
  Division division;
  std::uint32_t value = bigEndian(bytes, 12, 2);
  if ((value & 0x8000) == 0) {
    if (value == 0) throw MidiFileError(12, "division of 0 ticks per quarter note");
    division.ticksPerQuarter = static_cast<std::uint16_t>(value);
    return division;
  }
  division.smpte = true;
  int fps = 256 - static_cast<int>(value >> 8);
  if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
    throw MidiFileError(12, "SMPTE division with " + std::to_string(fps) +
                                " frames per second (24, 25, 29 or 30 expected)");
  }
  division.framesPerSecond = static_cast<std::uint8_t>(fps);
  division.ticksPerFrame = static_cast<std::uint8_t>(value & 0xFF);
  if (division.ticksPerFrame == 0) throw MidiFileError(13, "SMPTE division of 0 ticks per frame");
  return division;
}

}  // namespace

MidiFile parseMidiFile(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxFileBytes) {
    throw MidiFileError(0, "file larger than " + std::to_string(kMaxFileBytes) + " bytes");
  }
  if (bytes.size() < 8 || !tagAt(bytes, 0, "MThd")) {
    throw MidiFileError(0, "not a Standard MIDI File (no MThd header)");
  }
  std::uint32_t headerLength = bigEndian(bytes, 4, 4);
  // Together with the next check this guarantees bytes 8 to 13, which hold the format, track count
  // and division read below. A header longer than 6 is accepted and its extra bytes are stepped
  // over.
  if (headerLength < 6) {
    throw MidiFileError(4, "header length " + std::to_string(headerLength) + " (6 expected)");
  }
  if (headerLength > bytes.size() - 8)
    throw MidiFileError(4, "header runs past the end of the file");

  MidiFile file;
  std::uint32_t format = bigEndian(bytes, 8, 2);
  if (format > 1) {
    throw MidiFileError(8,
                        "format " + std::to_string(format) + " is not supported (0 or 1 expected)");
  }
  file.format = static_cast<int>(format);
  std::uint32_t trackCount = bigEndian(bytes, 10, 2);
  if (trackCount == 0) throw MidiFileError(10, "the header announces no tracks");
  if (format == 0 && trackCount != 1) {
    throw MidiFileError(10, "format 0 with " + std::to_string(trackCount) + " tracks (1 expected)");
  }
  file.division = readDivision(bytes);

  std::size_t pos = 8 + headerLength;
  std::uint32_t tracksRead = 0;
  // pos never exceeds the file's size, so the subtractions cannot wrap. Only MTrk chunks count
  // towards the total and get a track index; whatever follows the last announced track is not
  // read.
  while (tracksRead < trackCount) {
    if (bytes.size() - pos < 8) {
      throw MidiFileError(pos, "file ends after " + std::to_string(tracksRead) + " of " +
                                   std::to_string(trackCount) + " tracks");
    }
    std::uint32_t length = bigEndian(bytes, pos + 4, 4);
    if (length > bytes.size() - pos - 8) {
      throw MidiFileError(
          pos + 4, "chunk length " + std::to_string(length) + " runs past the end of the file");
    }
    std::size_t begin = pos + 8;
    // Chunks of other types are skipped, as the file format asks of readers.
    if (tagAt(bytes, pos, "MTrk")) {
      TrackParser(bytes, begin, begin + length, static_cast<std::uint16_t>(tracksRead), file)
          .parse();
      ++tracksRead;
    }
    pos = begin + length;
  }

  // Stability matters: tracks were appended in order, so messages at the same tick keep track
  // order and then file order.
  std::stable_sort(
      file.messages.begin(), file.messages.end(),
      [](const ChannelMessage& a, const ChannelMessage& b) { return a.tick < b.tick; });
  std::stable_sort(file.tempoChanges.begin(), file.tempoChanges.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  // Needs both sorts done: TempoMap takes the changes in ascending order, and the last message is
  // then the latest, so checking it alone covers the others.
  if (!file.messages.empty()) {
    std::uint64_t numerator = 0;
    if (!TempoMap(file).timeAt(file.messages.back().tick, numerator)) {
      throw MidiFileError(
          file.messages.back().offset,
          "event later than " + std::to_string(kMaxSongSeconds / 3600) + " hours into the song");
    }
  }
  return file;
}

MidiFile readMidiFile(const std::string& path) {
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) throw std::runtime_error("no such file");
  if (std::filesystem::is_directory(status)) throw std::runtime_error("is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot open: ") + std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    // Checked after each block, so an oversized source is given up at most one buffer past the
    // limit instead of filling memory. The last, short read also sets the fail bit, but gcount()
    // has counted its bytes by then.
    if (bytes.size() > kMaxFileBytes) {
      throw MidiFileError(0, "file larger than " + std::to_string(kMaxFileBytes) + " bytes");
    }
  }
  // Reaching the end sets eof and fail, which is normal here; only bad means that reading went
  // wrong.
  if (in.bad()) throw std::runtime_error("read error");
  return parseMidiFile(bytes);
}

}  // namespace quintarello::midi
