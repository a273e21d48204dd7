// Which songs the renderer must play in step: those in which more than one part sends the
// controllers that a module may track once for all its instances.
#include "tools/render/song_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quintarello::render::test {
namespace {

using Message = std::initializer_list<std::uint8_t>;

// Gives the messages frames 0, 1, 2 and so on in list order. The size is taken from each byte
// list, so {0xC0, 101} is stored with size 2 and its third byte stays zero. std::copy checks no
// bounds: a list must not be longer than TimedMessage's byte array.
SongPart part(int channel, std::initializer_list<Message> messages) {
  SongPart part{channel, {}};
  std::int64_t frame = 0;
  for (const Message& bytes : messages) {
    TimedMessage message{frame++, {}, static_cast<std::uint8_t>(bytes.size())};
    std::copy(bytes.begin(), bytes.end(), message.bytes);
    part.messages.push_back(message);
  }
  return part;
}

TEST(PartsShareParameterControllers, WhenTwoOrMorePartsSendAnyOfThem) {
  struct Case {
    const char* name;
    std::vector<SongPart> parts;
    bool shared;
  };
  const SongPart notes = part(2, {{0x92, 60, 100}, {0x82, 60, 0}});
  // The four controllers that count are 101, 100, 6 and 38. Two parts are enough, and they need
  // not send the same one: 101 in one part and 6 in another already gives true. Controllers 98 and
  // 99 do not count, nor do these numbers as data bytes of notes, program changes, bends or key
  // pressure.
  const std::vector<Case> cases = {
      {"no parts", {}, false},
      {"one part with all four",
       {part(0, {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xB0, 38, 0}}), notes},
       false},
      {"one part holding every channel", {part(-1, {{0xB0, 101, 0}, {0xB1, 6, 12}})}, false},
      {"selection in one part, data entry in another",
       {part(0, {{0xB0, 101, 0}}), part(1, {{0xB1, 6, 12}})},
       true},
      {"data entry fine in both", {part(0, {{0xB0, 38, 0}}), part(9, {{0xB9, 38, 0}})}, true},
      {"number fine in two of three",
       {part(0, {{0xB0, 100, 0}}), notes, part(3, {{0xB3, 100, 1}})},
       true},
      {"other controllers in both",
       {part(0, {{0xB0, 7, 90}, {0xB0, 99, 0}}), part(1, {{0xB1, 64, 127}, {0xB1, 98, 0}})},
       false},
      {"the numbers as notes, program and bend",
       {part(0, {{0x90, 6, 64}, {0xC0, 101}}), part(1, {{0xE1, 100, 38}, {0xA1, 38, 6}})},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(partsShareParameterControllers(c.parts), c.shared);
  }
}

}  // namespace
}  // namespace quintarello::render::test
