#include "platform/system_message.h"

#include <windows.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace quintarello::platform {

// The text names a path in UTF-8, which the narrow call would show in the active code page.
void showSystemMessage(const char* text) {
  const std::wstring wide = toWide(text != nullptr ? text : "");
  ::MessageBoxW(nullptr, wide.c_str(), L"Error", MB_OK);
}

}  // namespace quintarello::platform
