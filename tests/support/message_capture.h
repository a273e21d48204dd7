#pragma once
// Collects the messages the instrument gives its user while the object lives, instead of
// letting them reach standard error or a dialog.

#include <string>
#include <vector>

#include "platform/user_message.h"

namespace quintarello::test {

class MessageCapture {
 public:
  MessageCapture() {
    platform::setUserMessageSink(
        [](const char* text, void* self) {
          static_cast<MessageCapture*>(self)->messages.emplace_back(text);
        },
        this);
  }
  ~MessageCapture() { platform::setUserMessageSink(nullptr, nullptr); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  std::vector<std::string> messages;
};

}  // namespace quintarello::test
