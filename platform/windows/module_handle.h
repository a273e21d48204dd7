#pragma once
// The handle of the module this code is linked into, as the system's load notification
// (DllMain) gave it; null in an executable, where no notification comes.

#include <windows.h>

namespace quintarello::platform {

HMODULE recordedModuleHandle();

}  // namespace quintarello::platform
