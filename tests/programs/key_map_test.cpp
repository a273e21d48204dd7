/*
 * Checks buildKeyMap against a table of zone lists. A case's zones go into a Program through
 * programWith, buildKeyMap turns that into a KeyMap, and mapOf copies the map into a plain array,
 * so one comparison covers all kKeyCount keys. The expected arrays come from expectedMap.
 */
#include "base/key_map.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "programs/program_bank.h"

namespace quintarello {
namespace {

using Slots = std::array<std::int32_t, kKeyCount>;

// The expected map: `fill` everywhere, then each range [low, high] set to its slot.
struct Range {
  int low;
  int high;
  std::int32_t slot;
};
Slots expectedMap(std::int32_t fill, const std::vector<Range>& ranges) {
  Slots slots;
  slots.fill(fill);
  for (const Range& r : ranges) {
    // Ranges are painted in list order without a bounds check, so the expected ranges must lie
    // inside the array; a zone of -5 to 3 is written here as 0 to 3.
    for (int key = r.low; key <= r.high; ++key) slots[static_cast<std::size_t>(key)] = r.slot;
  }
  return slots;
}

Slots mapOf(const KeyMap& keyMap) {
  Slots slots;
  for (int key = 0; key < kKeyCount; ++key) slots[static_cast<std::size_t>(key)] = keyMap[key];
  return slots;
}

Program programWith(std::vector<KeyZone> zones) {
  Program program;
  program.zones = std::move(zones);
  return program;
}

TEST(BuildKeyMap, LaterZonesWinAndUncoveredKeysPlaySlotZero) {
  struct Case {
    std::string title;
    std::vector<KeyZone> zones;
    Slots expected;
  };
  // The zones reaching 2147483647 rule out walking a zone's unclamped keys with an int counter,
  // which could never pass that high key. The lowest int is spelt -2147483647 - 1 because
  // 2147483648 itself does not fit an int.
  const Case cases[] = {
      {"no zones", {}, expectedMap(0, {})},
      {"a later zone overrides part of an earlier one",
       {{0, 127, 3}, {60, 72, 7}},
       expectedMap(3, {{60, 72, 7}})},
      {"in the other order the wide zone covers all",
       {{60, 72, 7}, {0, 127, 3}},
       expectedMap(3, {})},
      {"a zone whose low key is above its high key maps nothing",
       {{72, 60, 5}},
       expectedMap(0, {})},
      {"zones covering 36 to 96 leave the rest on slot 0",
       {{36, 59, 1}, {60, 96, 2}},
       expectedMap(0, {{36, 59, 1}, {60, 96, 2}})},
      {"single keys and the last slot",
       {{0, 0, 1087}, {127, 127, 9}},
       expectedMap(0, {{0, 0, 1087}, {127, 127, 9}})},
      {"keys outside 0 to 127 map the part inside",
       {{-5, 3, 4}, {120, 200, 6}, {-2147483647 - 1, -1, 8}, {128, 2147483647, 8}},
       expectedMap(0, {{0, 3, 4}, {120, 127, 6}})},
      {"the widest range maps every key", {{-2147483647 - 1, 2147483647, 11}}, expectedMap(11, {})},
      {"a slot outside the library plays slot 0",
       {{0, 127, 5}, {10, 20, -1}, {30, 40, kSampleSlots}},
       expectedMap(5, {{10, 20, 0}, {30, 40, 0}})},
  };
  for (const Case& c : cases) {
    KeyMap keyMap;
    // Start from a map of another program: every entry must be rewritten.
    buildKeyMap(programWith({{0, 127, 99}}), keyMap);
    buildKeyMap(programWith(c.zones), keyMap);
    EXPECT_EQ(mapOf(keyMap), c.expected) << c.title;
  }
}

}  // namespace
}  // namespace quintarello
