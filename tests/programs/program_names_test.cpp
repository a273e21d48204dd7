/*
 * Pins down how program names are cut, padded and handed out in buffers of kProgramNameSize
 * places, and how selection decides which program a name belongs to. Expected buffers are built
 * with padded and read back whole with placesOf, so the zeros behind a name count as part of the
 * result. setProgramName and getProgramName work on the program last chosen with select, while
 * getProgramNameIndexed takes its program from the index and leaves the selection out of it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "programs/program_bank.h"

namespace quintarello {
namespace {

// A 25-place buffer as the host expects it: the name, zeros up to the 24th place, a zero in
// the 25th.
std::string padded(const std::string& name) {
  std::string places(kProgramNameSize, '\0');
  // Replacing as many zeros as the name has characters keeps the length at kProgramNameSize; a
  // name longer than that would make the string grow.
  places.replace(0, name.size(), name);
  return places;
}

std::string placesOf(const char* buffer) {
  // The explicit length keeps the zeros in the string, where the plain constructor would stop at
  // the first one. The buffer must therefore have all its places written.
  return std::string(buffer, kProgramNameSize);
}

TEST(CopyName, WritesExactly25PlacesWithAtMost24Characters) {
  struct Case {
    const char* source;
    std::string expected;
  };
  const Case cases[] = {
      {"Default", padded("Default")},
      {"", padded("")},
      {"ABCDEFGHIJKLMNOPQRSTUVWX", padded("ABCDEFGHIJKLMNOPQRSTUVWX")},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", padded("ABCDEFGHIJKLMNOPQRSTUVWX")},
      {" blanks ", padded(" blanks ")},
      {nullptr, padded("")},
  };
  for (const Case& c : cases) {
    // The spare places hold the z fill, so a write past the name's 25 places shows up in the first
    // of them.
    char buffer[kProgramNameSize + 2];
    std::memset(buffer, 'z', sizeof buffer);
    copyName(buffer, c.source);
    EXPECT_EQ(placesOf(buffer), c.expected) << (c.source ? c.source : "null");
    EXPECT_EQ(buffer[kProgramNameSize], 'z') << "nothing beyond the 25 places";
  }
  // A field of a line: a zero byte in it ends the name; the view's end ends it too.
  char buffer[kProgramNameSize];
  // The length 5 is given because a view built from the bare literal would end at the embedded
  // zero and never hold cd.
  copyName(buffer, std::string_view("ab\0cd", 5));
  EXPECT_EQ(placesOf(buffer), padded("ab"));
  // The view covers six characters, but the comma and next follow directly in memory. Looking for
  // a closing zero instead of using the view's length would copy them too.
  copyName(buffer, std::string_view("Padded,next").substr(0, 6));
  EXPECT_EQ(placesOf(buffer), padded("Padded"));
}

TEST(Program, StartsAsDefaultWithUnityVolumeBendRangeTwoAndNoZones) {
  const Program program;
  EXPECT_EQ(placesOf(program.name), padded("Default"));
  EXPECT_EQ(program.volume, 1.0f);
  EXPECT_EQ(program.bendRange, 2);
  EXPECT_EQ(program.zoneCount(), 0);
}

TEST(ProgramBank, SelectChangesTheCurrentProgramOnlyInsideTheBank) {
  ProgramBank bank;
  EXPECT_EQ(bank.curProgram, 0);
  bank.programs[5].volume = 0.5f;
  const Program* five = bank.select(5);
  // Comparing addresses shows that select returns the bank's own program, not a copy, so changes
  // made through the bank are visible there.
  ASSERT_EQ(five, &bank.programs[5]);
  EXPECT_EQ(bank.curProgram, 5);
  // 128 is the last valid index, so 129 and -1 are the nearest values outside; the two extremes
  // cover the ends of the int range.
  for (std::int32_t outside : {129, 200, -1, -2147483647 - 1, 2147483647}) {
    EXPECT_EQ(bank.select(outside), nullptr) << outside;
    EXPECT_EQ(bank.curProgram, 5) << outside;
  }
  EXPECT_EQ(bank.select(128), &bank.programs[128]);
  EXPECT_EQ(bank.select(0), &bank.programs[0]);
  EXPECT_EQ(bank.curProgram, 0);
}

TEST(ProgramBank, NamesGoInAndOutOfTheCurrentProgram) {
  ProgramBank bank;
  char buffer[kProgramNameSize];
  bank.setProgramName("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  bank.getProgramName(buffer);
  EXPECT_EQ(placesOf(buffer), padded("ABCDEFGHIJKLMNOPQRSTUVWX"));
  ASSERT_TRUE(bank.getProgramNameIndexed(0, 0, buffer));
  EXPECT_EQ(placesOf(buffer), padded("ABCDEFGHIJKLMNOPQRSTUVWX"));
  ASSERT_TRUE(bank.getProgramNameIndexed(0, 1, buffer));
  EXPECT_EQ(placesOf(buffer), padded("Default"));

  bank.select(7);
  bank.setProgramName("Seven");
  // A null name must leave the name as it was, not clear it: the next read still expects Seven.
  bank.setProgramName(nullptr);
  bank.getProgramName(buffer);
  EXPECT_EQ(placesOf(buffer), padded("Seven"));
  ASSERT_TRUE(bank.getProgramNameIndexed(0, 0, buffer));
  EXPECT_EQ(std::string(buffer), "ABCDEFGHIJKLMNOPQRSTUVWX");
  ASSERT_TRUE(bank.getProgramNameIndexed(0, 128, buffer));
  EXPECT_EQ(std::string(buffer), "Default");
  // A longer name is cleared to zeros behind a shorter one.
  bank.setProgramName("X");
  ASSERT_TRUE(bank.getProgramNameIndexed(0, 7, buffer));
  EXPECT_EQ(placesOf(buffer), padded("X"));
  // There is no result to compare; the call has to return without writing through the null
  // pointer.
  bank.getProgramName(nullptr);
}

TEST(ProgramBank, IndexedNamesIgnoreTheCategoryAndRefuseIndexesOutsideTheBank) {
  ProgramBank bank;
  // The name is written without selecting program 3, so the current program is still 0 and Three
  // can come back only by way of the index.
  copyName(bank.programs[3].name, "Three");
  char buffer[kProgramNameSize];
  for (std::int32_t category : {0, -1, 7, 2147483647}) {
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_TRUE(bank.getProgramNameIndexed(category, 3, buffer)) << category;
    EXPECT_EQ(placesOf(buffer), padded("Three")) << category;
  }
  for (std::int32_t index : {129, -1, 2147483647, -2147483647 - 1}) {
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_FALSE(bank.getProgramNameIndexed(0, index, buffer)) << index;
    // A refused index must leave the caller's buffer alone, so every place still holds the fill
    // character.
    EXPECT_EQ(placesOf(buffer), std::string(kProgramNameSize, 'z')) << index;
  }
  // Index 0 is valid, so the refusal here is due to the null buffer.
  EXPECT_FALSE(bank.getProgramNameIndexed(0, 0, nullptr));
}

}  // namespace
}  // namespace quintarello
