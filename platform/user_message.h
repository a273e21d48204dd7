#pragma once
// The one way the instrument tells its user something: the two load-failure messages.
// Windows shows a modal box (no owner, caption "Error", one OK button) and returns when it is
// dismissed; other systems write "Error: <text>" as one line on standard error, flushed.

namespace quintarello::platform {

void showUserMessage(const char* text);

/// Tests redirect the messages of this module here instead; null restores the default.
using UserMessageSink = void (*)(const char* text, void* context);
void setUserMessageSink(UserMessageSink sink, void* context);

}  // namespace quintarello::platform
