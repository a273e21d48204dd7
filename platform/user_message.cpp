#include "platform/user_message.h"

#include <atomic>

#include "platform/system_message.h"

namespace quintarello::platform {

namespace {
std::atomic<UserMessageSink> sink{nullptr};
std::atomic<void*> sinkContext{nullptr};
thread_local UserMessageSink threadSink = nullptr;
thread_local void* threadSinkContext = nullptr;
}  // namespace

ThreadMessageSink::ThreadMessageSink(UserMessageSink sink, void* context) noexcept
    : savedSink_(threadSink), savedContext_(threadSinkContext) {
  threadSink = sink;
  threadSinkContext = context;
}

ThreadMessageSink::~ThreadMessageSink() {
  threadSink = savedSink_;
  threadSinkContext = savedContext_;
}

void setUserMessageSink(UserMessageSink newSink, void* context) {
  sinkContext.store(context);
  sink.store(newSink);
}

void showUserMessage(const char* text) {
  if (threadSink != nullptr) {
    threadSink(text, threadSinkContext);
    return;
  }
  if (UserMessageSink current = sink.load()) {
    current(text, sinkContext.load());
    return;
  }
  showSystemMessage(text);
}

}  // namespace quintarello::platform
