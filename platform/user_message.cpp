/*
 * Hands each message to the sink when one is set, otherwise to the system's own display.
 */
#include "platform/user_message.h"

#include <atomic>

#include "platform/system_message.h"

namespace quintarello::platform {

namespace {
std::atomic<UserMessageSink> sink{nullptr};
std::atomic<void*> sinkContext{nullptr};
}  // namespace

void setUserMessageSink(UserMessageSink newSink, void* context) {
  // The context goes in first, so that a thread finding the new sink does not pair it with the old
  // context.
  sinkContext.store(context);
  sink.store(newSink);
}

void showUserMessage(const char* text) {
  if (UserMessageSink current = sink.load()) {
    current(text, sinkContext.load());
    return;
  }
  showSystemMessage(text);
}

}  // namespace quintarello::platform
