// --sustain: note-offs held while the pedal is down on their channel, sent when it comes up.
#include "tools/render/sustain_pedal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "render_test_support.h"
#include "support/midi_fixture.h"
#include "support/temp_dir.h"

namespace quintarello::render::test {
namespace {

using quintarello::test::Bytes;
using quintarello::test::join;
using quintarello::test::TempDir;
using quintarello::test::writeFile;

struct Message {
  std::int64_t frame;
  std::uint8_t status, data1, data2;
  friend bool operator==(const Message&, const Message&) = default;
};

// The casts to int keep the bytes from printing as characters. The stream is put back to decimal
// after the status, or the frame of the next message in a failure report would come out in hex.
std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << m.frame << ":" << std::hex << int{m.status} << " " << std::dec << int{m.data1}
             << " " << int{m.data2};
}

// Packs the messages into a single part, lets holdNotesWhilePedalDown change that part in place,
// and unpacks the result. Messages may come back moved, with new frames, or fewer than went in, so
// the tests compare whole lists, order included.
std::vector<Message> held(const std::vector<Message>& song) {
  std::vector<SongPart> parts(1);
  for (const Message& m : song) {
    TimedMessage timed;
    timed.frame = m.frame;
    timed.bytes[0] = m.status;
    timed.bytes[1] = m.data1;
    timed.bytes[2] = m.data2;
    parts[0].messages.push_back(timed);
  }
  holdNotesWhilePedalDown(parts);
  std::vector<Message> out;
  for (const TimedMessage& t : parts[0].messages) {
    out.push_back({t.frame, t.bytes[0], t.bytes[1], t.bytes[2]});
  }
  return out;
}

// A held note-off keeps its status byte and velocity; only its frame and its place in the list
// change. It goes just before the message that releases it, except at the end of a part, where it
// follows the last message.
TEST(SustainPedal, NoteOffsWaitForThePedalOnTheirOwnChannel) {
  struct Case {
    const char* name;
    std::vector<Message> song;
    std::vector<Message> expected;
  };
  // In the first case the note-on with velocity 0 at frame 20 counts as a note-off: it is held
  // too, and comes out at 30 as 0x90 60 0, ahead of key 64, though key 64 was let go first. In the
  // restrike case the old note-off moves from 5 to 8, before the new note-on, so it cannot end the
  // new note. After controller 123 the note-off from frame 1 is dropped altogether, while
  // controller 121 sends the one for key 62 at 5 and lets the one for key 63 pass at 7.
  const std::vector<Case> cases = {
      {"pedal down, note-off held until the pedal is up, in key order before the pedal",
       {{0, 0xB0, 64, 127},
        {0, 0x90, 64, 90},
        {0, 0x90, 60, 90},
        {10, 0x80, 64, 40},
        {20, 0x90, 60, 0},
        {30, 0xB0, 64, 0}},
       {{0, 0xB0, 64, 127},
        {0, 0x90, 64, 90},
        {0, 0x90, 60, 90},
        {30, 0x90, 60, 0},
        {30, 0x80, 64, 40},
        {30, 0xB0, 64, 0}}},
      {"63 is up, 64 is down; a pedal up without held notes changes nothing",
       {{0, 0xB0, 64, 63},
        {0, 0x90, 60, 90},
        {5, 0x80, 60, 0},
        {6, 0xB0, 64, 64},
        {7, 0x90, 61, 90},
        {8, 0x80, 61, 0},
        {9, 0xB0, 64, 10}},
       {{0, 0xB0, 64, 63},
        {0, 0x90, 60, 90},
        {5, 0x80, 60, 0},
        {6, 0xB0, 64, 64},
        {7, 0x90, 61, 90},
        {9, 0x80, 61, 0},
        {9, 0xB0, 64, 10}}},
      {"the pedal of one channel holds nothing on another",
       {{0, 0xB1, 64, 127},
        {0, 0x90, 60, 90},
        {0, 0x91, 60, 90},
        {5, 0x80, 60, 0},
        {5, 0x81, 60, 0},
        {9, 0xB1, 64, 0}},
       {{0, 0xB1, 64, 127},
        {0, 0x90, 60, 90},
        {0, 0x91, 60, 90},
        {5, 0x80, 60, 0},
        {9, 0x81, 60, 0},
        {9, 0xB1, 64, 0}}},
      {"a key struck again ends its held note first",
       {{0, 0xB0, 64, 127},
        {0, 0x90, 60, 90},
        {5, 0x80, 60, 0},
        {8, 0x90, 60, 70},
        {9, 0x80, 60, 0},
        {12, 0xB0, 64, 0}},
       {{0, 0xB0, 64, 127},
        {0, 0x90, 60, 90},
        {8, 0x80, 60, 0},
        {8, 0x90, 60, 70},
        {12, 0x80, 60, 0},
        {12, 0xB0, 64, 0}}},
      {"all-notes-off forgets held notes; reset-all-controllers lifts the pedal",
       {{0, 0xB0, 64, 127},
        {0, 0x90, 60, 90},
        {1, 0x80, 60, 0},
        {2, 0xB0, 123, 0},
        {3, 0x90, 62, 90},
        {4, 0x80, 62, 0},
        {5, 0xB0, 121, 0},
        {6, 0x90, 63, 90},
        {7, 0x80, 63, 0}},
       {{0, 0xB0, 64, 127},
        {0, 0x90, 60, 90},
        {2, 0xB0, 123, 0},
        {3, 0x90, 62, 90},
        {5, 0x80, 62, 0},
        {5, 0xB0, 121, 0},
        {6, 0x90, 63, 90},
        {7, 0x80, 63, 0}}},
      {"a pedal never lifted lets its notes go at the part's last message",
       {{0, 0xB0, 64, 100}, {0, 0x90, 60, 90}, {5, 0x80, 60, 0}, {9, 0xE0, 0, 64}},
       {{0, 0xB0, 64, 100}, {0, 0x90, 60, 90}, {9, 0xE0, 0, 64}, {9, 0x80, 60, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(held(c.song), c.expected);
  }
}

// Through the renderer: the probe is told the note-off with the pedal's release only when
// --sustain is given.
TEST(SustainPedal, TheRendererHoldsNoteOffsOnlyWhenAsked) {
  TempDir dir;
  // The first byte of each event is its delta time in ticks. With 96 ticks a quarter, 0x30 puts
  // the note-off at tick 48 and the pedal release another 48 later, at tick 96.
  Bytes track = join({{0x00, 0xB0, 64, 127},
                      {0x00, 0x90, 60, 100},
                      {0x30, 0x80, 60, 0},
                      {0x30, 0xB0, 64, 0},
                      quintarello::test::endOfTrack()});
  writeFile(dir.file("pedal.mid"),
            join({quintarello::test::smfHeader(0, 1, 96), quintarello::test::smfTrack(track)}));
  // Runs the tool once on the song and returns only the log lines that begin with "events", in the
  // order the probe wrote them. Both runs share the directory and the log's name, so the log has
  // to go before each run, or the second result would begin with the lines of the first.
  const auto eventLines = [&](bool sustain) {
    std::vector<std::string> arguments = {"pedal.mid", "--plugin", PROBE_PLUGIN,   "--tail",
                                          "0",         "-q",       "--block-size", "16"};
    if (sustain) arguments.push_back("--sustain");
    std::filesystem::remove(dir.file("probe.log"));  // the probe appends
    ToolRun run = runRenderTool(arguments, dir, "QUINTARELLO_PROBE_LOG=probe.log");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines;
    std::ifstream in(dir.file("probe.log"));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("events", 0) == 0) lines.push_back(line);
    }
    return lines;
  };
  // Ticks 48 and 96 at 120 bpm and 44100 Hz: frames 11025 (offset 1 in its block of 16) and
  // 22050 (offset 2).
  EXPECT_EQ(eventLines(false),
            (std::vector<std::string>{"events 0:176 0:144", "events 1:128", "events 2:176"}));
  // The numbers after the colons are status bytes in decimal: 176 is the controller, 144 the
  // note-on, 128 the note-off. With the option the note-off leaves offset 1 of its own block
  // (11025 = 689 * 16 + 1) and joins the pedal release at offset 2 of a later one (22050 = 1378 *
  // 16 + 2), ahead of it. Its old block then has no events line.
  EXPECT_EQ(eventLines(true),
            (std::vector<std::string>{"events 0:176 0:144", "events 2:128 2:176"}));
}

}  // namespace
}  // namespace quintarello::render::test
