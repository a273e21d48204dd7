#include "platform/system_message.h"

#include <cstdio>

namespace quintarello::platform {

void showSystemMessage(const char* text) {
  // No dialog on this system: one line on standard error, out at once, then loading goes on.
  std::fprintf(stderr, "Error: %s\n", text);
  std::fflush(stderr);
}

}  // namespace quintarello::platform
