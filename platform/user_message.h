#pragma once
// The one way the instrument tells its user something: the two load-failure messages.
// Windows shows a modal box (no owner, caption "Error", one OK button) and returns when it is
// dismissed; other systems write "Error: <text>" as one line on standard error, flushed.

#include <thread>

namespace quintarello::platform {

void showUserMessage(const char* text);

/// Tests redirect the messages of this module here instead; null restores the default.
using UserMessageSink = void (*)(const char* text, void* context);
void setUserMessageSink(UserMessageSink sink, void* context);

/// While it lives, the messages shown on the thread that made it go to `sink` (before any
/// process-wide one): a loader keeps its messages apart without holding up loads on other
/// threads. Scopes nest; the outer one returns when the inner ends. (The scopes are a list
/// under a lock rather than thread-local variables, which would give the module a TLS segment
/// that outlives an unloading in some tools' eyes.)
class ThreadMessageSink {
 public:
  ThreadMessageSink(UserMessageSink sink, void* context);
  ~ThreadMessageSink();
  ThreadMessageSink(const ThreadMessageSink&) = delete;
  ThreadMessageSink& operator=(const ThreadMessageSink&) = delete;

 private:
  friend void showUserMessage(const char* text);
  std::thread::id thread_;
  UserMessageSink sink_;
  void* context_;
  ThreadMessageSink* next_ = nullptr;  // the scope made before it, of any thread
};

}  // namespace quintarello::platform
