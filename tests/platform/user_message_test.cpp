/*
 * Checks the two routes a user message can take: into the sink while a capture object is alive,
 * and otherwise to standard error as one line with a prefix. Both cases catch standard error, so a
 * message that took the wrong route shows up.
 */
#include "platform/user_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message_capture.h"

namespace quintarello {
namespace {

TEST(UserMessage, ASinkReceivesEachMessageInsteadOfStandardError) {
  testing::internal::CaptureStderr();
  std::vector<std::string> seen;
  {
    test::MessageCapture capture;
    platform::showUserMessage("Wave file load failed.");
    platform::showUserMessage("Program file load failed.");
    // Copied out before the scope ends, since the capture and its list are gone by the time the
    // checks run.
    seen = capture.messages;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(seen,
            (std::vector<std::string>{"Wave file load failed.", "Program file load failed."}));
}

TEST(UserMessage, WithoutASinkOneLineGoesToStandardError) {
  testing::internal::CaptureStderr();
  platform::showUserMessage("Wave file load failed.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Wave file load failed.\n");
}

}  // namespace
}  // namespace quintarello
