/*
 * Implements the loader interface without a loader: opening always fails with a reason, and every
 * lookup gives null.
 */
#include "tools/render/sndfile_library.h"

namespace quintarello::render {

const char* const kSndfileLibraryName = "libsndfile";

void* openSndfileLibrary(std::string& reason) {
  reason = "this build cannot load libraries at run time";
  return nullptr;
}

void* sndfileFunction(void*, const char*) {
  return nullptr;
}

}  // namespace quintarello::render
