// Runs with the failing operator new: an instrument whose storage cannot be had is not made,
// and the host gets null instead of an exception.

#include <gtest/gtest.h>

#include <string>

#include "platform/module_path.h"
#include "platform/user_message.h"
#include "plugin/sampler_effect.h"
#include "programs/failing_allocation.h"

namespace quintarello {
namespace {

class EffectAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setUserMessageSink([](const char*, void*) {}, nullptr);
  }
  void TearDown() override {
    test::failAllocationsOfSize(0);
    platform::setUserMessageSink(nullptr, nullptr);
  }
};

TEST_F(EffectAllocationTest, NoStorageForTheInstrumentGivesNull) {
  test::takeAllocationFailures();
  test::failAllocationsOfSize(sizeof(SamplerEffect));
  EXPECT_EQ(createEffectInstance(nullptr), nullptr);
  EXPECT_EQ(test::takeAllocationFailures(), 1);
}

TEST_F(EffectAllocationTest, RunningOutOfMemoryDuringStartUpReleasesTheInstrument) {
  // The data directory's path, module directory + separator + "SampleData" and its zero.
  const std::size_t pathBytes = platform::moduleDirectory().size() + 1 + 10 + 1;
  ASSERT_GT(pathBytes, 16u) << "the path must not fit in a short-string buffer";
  test::takeAllocationFailures();
  test::failAllocationsOfSize(pathBytes);
  EXPECT_EQ(createEffectInstance(nullptr), nullptr);
  EXPECT_GE(test::takeAllocationFailures(), 1);
  // LeakSanitizer (in the sanitizer build) checks that the half-made instrument was freed.

  test::failAllocationsOfSize(0);
  vst::AudioEffect* effect = createEffectInstance(nullptr);
  EXPECT_NE(effect, nullptr);
  delete effect;
}

}  // namespace
}  // namespace quintarello
