/*
 * Keeps the module handle that Windows passes to DllMain, so that path lookups can ask for it
 * later.
 */
#include <windows.h>

#include <atomic>

#include "platform/windows/module_handle.h"

namespace {
std::atomic<HMODULE> moduleHandle{nullptr};
}  // namespace

namespace quintarello::platform {

HMODULE recordedModuleHandle() {
  return moduleHandle.load();
}

}  // namespace quintarello::platform

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
  moduleHandle.store(instance);
  return TRUE;
}
