#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>

#include "tools/render/loadable_module.h"

namespace quintarello::render {

LoadableModule::LoadableModule(const std::string& path) {
  // Without a slash dlopen would search the library path instead of opening the file named.
  open(path.find('/') == std::string::npos ? "./" + path : path);
}

LoadableModule::LoadableModule(FromSearchPath, const std::string& name) {
  open(name);
}

std::unique_ptr<LoadableModule> LoadableModule::systemLibrary(const std::string& name) {
  return std::unique_ptr<LoadableModule>(new LoadableModule(FromSearchPath{}, name));
}

void LoadableModule::open(const std::string& file) {
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    throw std::runtime_error(reason != nullptr ? reason : "cannot load " + file);
  }
}

LoadableModule::~LoadableModule() {
  dlclose(handle_);
}

void* LoadableModule::symbol(const char* name) const {
  return dlsym(handle_, name);
}

bool standardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

}  // namespace quintarello::render
