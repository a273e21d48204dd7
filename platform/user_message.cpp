#include "platform/user_message.h"

#include <atomic>
#include <mutex>

#include "platform/system_message.h"

namespace quintarello::platform {

namespace {
std::atomic<UserMessageSink> sink{nullptr};
std::atomic<void*> sinkContext{nullptr};
// The open ThreadMessageSink scopes, newest first; a message looks for its thread's innermost
// one only while there are any.
std::mutex scopesMutex;
ThreadMessageSink* scopes = nullptr;
std::atomic<int> scopeCount{0};
}  // namespace

ThreadMessageSink::ThreadMessageSink(UserMessageSink sink, void* context)
    : thread_(std::this_thread::get_id()), sink_(sink), context_(context) {
  std::lock_guard<std::mutex> lock(scopesMutex);
  next_ = scopes;
  scopes = this;
  scopeCount.fetch_add(1);
}

ThreadMessageSink::~ThreadMessageSink() {
  std::lock_guard<std::mutex> lock(scopesMutex);
  for (ThreadMessageSink** link = &scopes; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  scopeCount.fetch_sub(1);
}

void setUserMessageSink(UserMessageSink newSink, void* context) {
  // The context goes in first, so that a thread finding the new sink does not pair it with the old
  // context.
  sinkContext.store(context);
  sink.store(newSink);
}

void showUserMessage(const char* text) {
  if (scopeCount.load() > 0) {
    UserMessageSink own = nullptr;
    void* ownContext = nullptr;
    {
      std::lock_guard<std::mutex> lock(scopesMutex);
      const std::thread::id self = std::this_thread::get_id();
      for (const ThreadMessageSink* scope = scopes; scope != nullptr; scope = scope->next_) {
        if (scope->thread_ == self) {
          own = scope->sink_;
          ownContext = scope->context_;
          break;
        }
      }
    }
    // Called without the lock: a sink that takes its time holds up no other thread.
    if (own != nullptr) {
      own(text, ownContext);
      return;
    }
  }
  if (UserMessageSink current = sink.load()) {
    current(text, sinkContext.load());
    return;
  }
  showSystemMessage(text);
}

}  // namespace quintarello::platform
