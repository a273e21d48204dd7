/*
 * Opens libsndfile with the POSIX dynamic loader and finds its functions by name.
 */
#include <dlfcn.h>

#include "tools/render/sndfile_library.h"

namespace quintarello::render {

const char* const kSndfileLibraryName = "libsndfile.so.1";

void* openSndfileLibrary(std::string& reason) {
  // RTLD_NOW binds every symbol here, so an unresolved one fails the open and not a later call.
  void* library = dlopen(kSndfileLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    reason = error != nullptr ? error : "not found";
  }
  return library;
}

void* sndfileFunction(void* library, const char* name) {
  return dlsym(library, name);
}

}  // namespace quintarello::render
