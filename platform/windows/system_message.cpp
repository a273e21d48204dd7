#include "platform/system_message.h"

#include <windows.h>

namespace quintarello::platform {

void showSystemMessage(const char* text) { ::MessageBoxA(nullptr, text, "Error", MB_OK); }

}  // namespace quintarello::platform
