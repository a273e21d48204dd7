// The number forms of opcode values: whole values only, bounds, note names.
#include "tools/import/sfz_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quintarello::import {
namespace {

// Checks that the value parsers accept a text only when all of it is a number or note name within
// the given bounds, and answer with an empty optional otherwise.
TEST(SfzValues, KeysAsNumbersAndNoteNames) {
  struct Case {
    std::string text;
    int shift;
    std::optional<int> key;
  };
  // The shift is added before the bounds are checked: c4 with 12 gives 72, while 60 with -61 gives
  // -1 and is refused. Accidentals may cross into a neighbouring key or leave the range: e#4 is
  // 65, cb-1 would be -1.
  const Case cases[] = {
      {"60", 0, 60},   {"c4", 0, 60},  {"C4", 0, 60},  {"c#4", 0, 61}, {"db4", 0, 61},
      {"a4", 0, 69},   {"b3", 0, 59},  {"c-1", 0, 0},  {"g9", 0, 127}, {"cb-1", 0, {}},
      {"g#9", 0, {}},  {"128", 0, {}}, {"-1", 0, {}},  {"h4", 0, {}},  {"c", 0, {}},
      {"c4 ", 0, {}},  {"60x", 0, {}}, {"c+4", 0, {}}, {"", 0, {}},    {"c4", 12, 72},
      {"60", -61, {}}, {"+60", 0, 60}, {"e#4", 0, 65}, {"fb4", 0, 64}, {"c10", 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseSfzKey(c.text, c.shift, 0, 127), c.key) << c.text << " shift " << c.shift;
  }
}

TEST(SfzValues, IntegersAndNumbersTakeTheWholeValueWithinBounds) {
  EXPECT_EQ(parseSfzInteger("4294967295", 0, 4294967295), 4294967295);
  EXPECT_EQ(parseSfzInteger("4294967296", 0, 4294967295), std::nullopt);
  // Too long for a 64-bit integer, yet it must end as an ordinary refusal.
  EXPECT_EQ(parseSfzInteger("99999999999999999999999", 0, 10), std::nullopt);
  EXPECT_EQ(parseSfzInteger("-5", -10, 10), -5);
  EXPECT_EQ(parseSfzInteger("5.0", 0, 10), std::nullopt);
  EXPECT_EQ(parseSfzInteger("++5", 0, 10), std::nullopt);
  EXPECT_EQ(parseSfzNumber("-6.5", -144, 6), -6.5);
  EXPECT_EQ(parseSfzNumber(".25", 0, 1), 0.25);
  EXPECT_EQ(parseSfzNumber("1e-3", 0, 1), 0.001);
  EXPECT_EQ(parseSfzNumber("7", -144, 6), std::nullopt);
  // nan compares false with both bounds, so a test for too low or too high alone would let it
  // through.
  EXPECT_EQ(parseSfzNumber("nan", -1e9, 1e9), std::nullopt);
  EXPECT_EQ(parseSfzNumber("inf", -1e9, 1e300), std::nullopt);
  EXPECT_EQ(parseSfzNumber("1,5", 0, 10), std::nullopt);
  EXPECT_EQ(parseSfzNumber("", 0, 10), std::nullopt);
}

}  // namespace
}  // namespace quintarello::import
