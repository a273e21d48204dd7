#include <atomic>
#include <cstdio>

#include "platform/user_message.h"

namespace quintarello::platform {

namespace {
std::atomic<UserMessageSink> sink{nullptr};
std::atomic<void*> sinkContext{nullptr};
}  // namespace

void setUserMessageSink(UserMessageSink newSink, void* context) {
  sinkContext.store(context);
  sink.store(newSink);
}

void showUserMessage(const char* text) {
  if (UserMessageSink current = sink.load()) {
    current(text, sinkContext.load());
    return;
  }
  // No dialog on this system: one line on standard error, out at once, then loading goes on.
  std::fprintf(stderr, "Error: %s\n", text);
  std::fflush(stderr);
}

}  // namespace quintarello::platform
