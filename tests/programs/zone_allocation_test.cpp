// Runs with the failing operator new: a zone array that cannot be had is an allocation of
// its size failing.

#include <gtest/gtest.h>

#include <string>

#include "bank_fixture.h"
#include "failing_allocation.h"

namespace quintarello {
namespace {

TEST(ZoneAllocation, AnArrayThatCannotBeHadLeavesTheProgramWithNoZones) {
  // 77 zones make an allocation of a size nothing else in the load asks for.
  constexpr int kZones = 77;
  std::string text = "Program\nP,0.5,7,Big\n";
  for (int n = 0; n < kZones; ++n) text += "S," + std::to_string(n) + ",127,pad.wav\n";
  text += "End\nEnd\nProgram\nP,0.25,3,Small\nS,1,2,pad.wav\nEnd\n";
  auto library = test::libraryNaming({"zero.wav", "pad.wav"});

  test::failAllocationsOfSize(kZones * sizeof(KeyZone));
  test::LoadedBank loaded = test::loadBank(text, *library);
  test::failAllocationsOfSize(0);
  EXPECT_EQ(test::takeAllocationFailures(), 2);

  const ProgramBank& bank = *loaded.bank;
  EXPECT_EQ(std::string(bank.programs[0].name), "Big");
  EXPECT_EQ(bank.programs[0].volume, 0.5f);
  EXPECT_EQ(bank.programs[0].zoneCount(), 0);
  EXPECT_EQ(bank.programs[1].zoneCount(), 0);
  EXPECT_EQ(std::string(bank.programs[2].name), "Small");
  EXPECT_EQ(bank.programs[2].zones, (std::vector<KeyZone>{{1, 2, 1}}));
}

TEST(ZoneAllocation, AProgramThatHadZonesIsLeftEmptyNotHalfBuilt) {
  auto library = test::libraryNaming({"zero.wav", "pad.wav"});
  std::string text = "Program\n";
  for (int n = 0; n < 50; ++n) text += "S,0,127,pad.wav\n";
  text += "End\n";
  ProgramBank bank;
  bank.programs[0].zones.assign(3, KeyZone{0, 127, 1});
  test::failAllocationsOfSize(50 * sizeof(KeyZone));
  test::loadInto(bank, text, *library);
  test::failAllocationsOfSize(0);
  EXPECT_EQ(bank.programs[0].zoneCount(), 0);
  EXPECT_TRUE(bank.programs[0].zones.empty());
}

}  // namespace
}  // namespace quintarello
