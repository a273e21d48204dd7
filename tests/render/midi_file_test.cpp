/*
 * Builds Standard MIDI Files byte by byte in memory and checks what parseMidiFile() makes of them.
 * Accepted files are reduced by seen() to plain records of tick, bytes and track, which are
 * compared as whole lists, so a lost, added or reordered message shows. Rejected files must throw
 * a MidiFileError that names the right byte offset and reason. A last test goes through
 * readMidiFile() and the disk.
 */
#include "tools/render/midi/midi_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/midi_fixture.h"
#include "support/temp_dir.h"

namespace quintarello::midi {
namespace {

using test::Bytes;
using test::endOfTrack;
using test::join;
using test::smfHeader;
using test::smfTrack;
using test::tempoEvent;
using test::varLen;

// The parts of a ChannelMessage that the tests compare as a list; the byte offset is left out and
// checked separately. Bytes are kept as int so that failures print numbers, not characters.
struct Seen {
  std::uint64_t tick;
  std::vector<int> bytes;
  int track;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const MidiFile& file) {
  std::vector<Seen> out;
  for (const ChannelMessage& m : file.messages) {
    out.push_back({m.tick, std::vector<int>(m.bytes, m.bytes + m.size), m.track});
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Seen.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{tick " << s.tick << ", track " << s.track << ", bytes";
  for (int b : s.bytes) *os << ' ' << b;
  *os << '}';
}

TEST(MidiFileReader, FormatZeroWithRunningStatusMetaAndSysexSkipped) {
  Bytes file =
      join({smfHeader(0, 1, 480), smfTrack(join({tempoEvent(0, 600000),
                                                 {0x00, 0xC3, 0x05},     // program change: 2 bytes
                                                 {0x00, 0x93, 60, 100},  // note on
                                                 {0x10, 64, 90},         // running status
                                                 {0x00, 0xFF, 0x01, 0x02, 'h', 'i'},    // text meta
                                                 {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7},  // sysex
                                                 {0x08, 67, 80},  // running status survives both
                                                 {0x20, 0xE3, 0x00, 0x50},  // pitch bend
                                                 {0x00, 0xB3, 7, 64},       // controller 7
                                                 {0x00, 0xD3, 0x40},        // channel pressure
                                                 {0x10, 0x83, 60, 0},
                                                 endOfTrack(100)}))});
  // Delta times add up across skipped events: 0x10 gives tick 16, 8 more after the text and sysex
  // gives 24, 0x20 gives 56 and the last 0x10 gives 72.
  MidiFile song = parseMidiFile(file);
  EXPECT_EQ(song.format, 0);
  EXPECT_FALSE(song.division.smpte);
  EXPECT_EQ(song.division.ticksPerQuarter, 480);
  EXPECT_EQ(seen(song), (std::vector<Seen>{{0, {0xC3, 5}, 0},
                                           {0, {0x93, 60, 100}, 0},
                                           {16, {0x93, 64, 90}, 0},
                                           {24, {0x93, 67, 80}, 0},
                                           {56, {0xE3, 0, 0x50}, 0},
                                           {56, {0xB3, 7, 64}, 0},
                                           {56, {0xD3, 0x40}, 0},
                                           {72, {0x83, 60, 0}, 0}}));
  ASSERT_EQ(song.tempoChanges.size(), 1u);
  EXPECT_EQ(song.tempoChanges[0].microsPerQuarter, 600000u);
  // Offsets name the status byte, or the first data byte under running status.
  EXPECT_EQ(song.messages[1].offset, 22u + 7 + 3 + 1);
  // The header takes 14 bytes and the track's chunk header 8, hence 22. Then come 7 bytes of tempo
  // event, 3 of program change, 4 of note on and one of delta time, so the data byte 64 stands at
  // 37.
  EXPECT_EQ(song.messages[2].offset, 22u + 7 + 3 + 4 + 1);
}

TEST(MidiFileReader, FormatOneMergesTracksInTimeOrderKeepingTrackOrderForEqualTimes) {
  Bytes file =
      join({smfHeader(1, 3, 96),
            smfTrack(join({tempoEvent(0, 500000), tempoEvent(96, 250000), endOfTrack()})),
            smfTrack(join(
                {{0x00, 0x90, 60, 1}, {0x60, 0x90, 61, 1}, {0x00, 0x90, 62, 1}, endOfTrack()})),
            // An unknown chunk between tracks is skipped.
            Bytes{'X', 'y', 'z', 'w', 0, 0, 0, 2, 0xAA, 0xBB},
            smfTrack(join({{0x30, 0x91, 70, 1}, {0x30, 0x91, 71, 1}, endOfTrack()}))});
  MidiFile song = parseMidiFile(file);
  EXPECT_EQ(song.format, 1);
  // At tick 96 both messages of track 1 come before that of track 2. The unknown chunk takes no
  // number, or the last track would be 3.
  EXPECT_EQ(seen(song), (std::vector<Seen>{{0, {0x90, 60, 1}, 1},
                                           {48, {0x91, 70, 1}, 2},
                                           {96, {0x90, 61, 1}, 1},
                                           {96, {0x90, 62, 1}, 1},
                                           {96, {0x91, 71, 1}, 2}}));
  ASSERT_EQ(song.tempoChanges.size(), 2u);
  EXPECT_EQ(song.tempoChanges[1].tick, 96u);
}

// Note 99 stands after the end-of-track event and must not appear, while the second track simply
// stops with its chunk.
TEST(MidiFileReader, EndOfTrackEndsTheTrackAndAMissingOneIsTolerated) {
  Bytes file = join({smfHeader(1, 2, 96),
                     smfTrack(join({{0x00, 0x90, 60, 1}, endOfTrack(), {0x00, 0x90, 99, 1}})),
                     smfTrack({0x05, 0x80, 60, 0})});
  EXPECT_EQ(seen(parseMidiFile(file)),
            (std::vector<Seen>{{0, {0x90, 60, 1}, 0}, {5, {0x80, 60, 0}, 1}}));
}

TEST(MidiFileReader, SmpteDivisionIsRead) {
  // 0xE7 is -25 frames per second, 40 ticks per frame.
  MidiFile song = parseMidiFile(join({smfHeader(0, 1, 0xE728), smfTrack({0x00, 0x90, 1, 1})}));
  EXPECT_TRUE(song.division.smpte);
  EXPECT_EQ(song.division.framesPerSecond, 25);
  EXPECT_EQ(song.division.ticksPerFrame, 40);
}

struct Malformed {
  const char* name;
  Bytes bytes;
  std::size_t offset;
  const char* message;
};

// The events start at byte 22, after the file header and the chunk header, so offsets in the table
// below count from there: a track cut after 0x00, 0x90, 60 ends at 25.
Bytes oneTrack(const Bytes& events) {
  return join({smfHeader(0, 1, 96), smfTrack(events)});
}

TEST(MidiFileReader, MalformedFilesAreRejectedNamingTheByteOffset) {
  Bytes shortHeader = smfHeader(0, 1, 96);
  // Chunk lengths are big-endian in bytes 4 to 7, so byte 7 alone turns the 6 into 5.
  shortHeader[7] = 5;
  Bytes truncatedChunk = smfTrack({0x00, 0x90, 60, 1});
  // The chunk now claims 9 bytes of events where only 4 follow.
  truncatedChunk[7] = 9;
  // In the last case a tick is a quarter of about 16.8 s, and 268435455 of them are far more than
  // a day. Its offset is 22 + 7 for the tempo event, plus 4 for the delta time.
  const std::vector<Malformed> cases = {
      {"empty file", {}, 0, "not a Standard MIDI File"},
      {"other magic", join({Bytes{'R', 'I', 'F', 'F'}, Bytes(10, 0)}), 0,
       "not a Standard MIDI File"},
      {"header shorter than 6", join({shortHeader, smfTrack({})}), 4, "header length 5"},
      {"header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, 4, "past the end"},
      {"format 2", join({smfHeader(2, 1, 96), smfTrack({})}), 8, "format 2"},
      {"no tracks", smfHeader(1, 0, 96), 10, "no tracks"},
      {"format 0 with two tracks", join({smfHeader(0, 2, 96), smfTrack({}), smfTrack({})}), 10,
       "format 0 with 2 tracks"},
      {"zero division", join({smfHeader(0, 1, 0), smfTrack({})}), 12, "0 ticks per quarter"},
      {"SMPTE rate 23", join({smfHeader(0, 1, 0xE901), smfTrack({})}), 12, "23 frames per second"},
      {"SMPTE zero ticks per frame", join({smfHeader(0, 1, 0xE700), smfTrack({})}), 13,
       "0 ticks per frame"},
      {"track missing", join({smfHeader(1, 2, 96), smfTrack({})}), 22, "after 1 of 2 tracks"},
      {"chunk longer than the file", join({smfHeader(0, 1, 96), truncatedChunk}), 18,
       "chunk length 9"},
      {"data byte without running status", oneTrack({0x00, 0x3C, 0x40}), 23,
       "data byte 0x3C without a running status"},
      {"delta time of 5 bytes", oneTrack({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1}), 22,
       "longer than 4 bytes"},
      {"track ends inside a delta time", oneTrack({0x00, 0x90, 60, 1, 0x81}), 27, "delta time"},
      {"track ends after a delta time", oneTrack({0x00, 0x90, 60, 1, 0x00}), 27, "an event"},
      {"track ends inside a note", oneTrack({0x00, 0x90, 60}), 25, "channel message"},
      {"status where a data byte belongs", oneTrack({0x00, 0x90, 60, 0x90}), 25, "found 0x90"},
      {"meta event longer than the track", oneTrack({0x00, 0xFF, 0x01, 0x10, 'a'}), 26,
       "meta event of 16 bytes"},
      {"tempo of two bytes", oneTrack({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), 23,
       "tempo event of 2 bytes"},
      {"tempo of zero", oneTrack({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}), 26, "tempo of 0"},
      {"system common status", oneTrack({0x00, 0xF2, 0x00, 0x00}), 23, "0xF2 is not allowed"},
      {"sysex longer than the track", oneTrack({0x00, 0xF0, 0x05, 0x01, 0xF7}), 25,
       "system-exclusive event of 5 bytes"},
      {"sysex length of 5 bytes", oneTrack({0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), 24,
       "longer than 4 bytes"},
      {"song longer than a day",
       join({smfHeader(0, 1, 1),
             smfTrack(join({tempoEvent(0, 0xFFFFFF), varLen(0x0FFFFFFF), {0x90, 60, 1}}))}),
       29 + 4, "later than 24 hours"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parseMidiFile(c.bytes);
      // Reached only when nothing was thrown. An exception of another type isn't caught here and
      // fails the test too.
      ADD_FAILURE() << "accepted";
    } catch (const MidiFileError& error) {
      EXPECT_EQ(error.offset(), c.offset) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// A missing end-of-track event is tolerated, yet a cut file isn't, because its chunk length then
// runs past the data or a track promised by the header is absent.
TEST(MidiFileReader, EveryTruncationOfAGoodFileIsRejectedCleanly) {
  Bytes file = join({smfHeader(1, 2, 96), smfTrack(join({tempoEvent(0, 400000), endOfTrack()})),
                     smfTrack(join({{0x00, 0x90, 60, 1, 0x10, 62, 1},
                                    {0x00, 0xF0, 0x01, 0xF7},
                                    {0x81, 0x00, 0xE0, 0x00, 0x40},
                                    endOfTrack()}))});
  // The whole file must parse first, so that each rejection below is due to the cut alone.
  ASSERT_NO_THROW(parseMidiFile(file));
  for (std::size_t size = 0; size < file.size(); ++size) {
    SCOPED_TRACE(size);
    Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_THROW(parseMidiFile(cut), MidiFileError);
  }
}

TEST(MidiFileReader, ReadsFromDiskAndReportsFilesThatCannotBeRead) {
  test::TempDir dir;
  test::writeFile(dir.file("song.mid"), oneTrack({0x00, 0x90, 60, 1}));
  EXPECT_EQ(readMidiFile(dir.file("song.mid")).messages.size(), 1u);
  EXPECT_THROW(readMidiFile(dir.file("missing.mid")), std::runtime_error);
  // On Linux a directory can often be opened like a file and fails only when read, so this is a
  // different path from the missing file.
  EXPECT_THROW(readMidiFile(dir.path().string()), std::runtime_error);
}

}  // namespace
}  // namespace quintarello::midi
