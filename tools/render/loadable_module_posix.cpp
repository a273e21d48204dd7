#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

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

int usableProcessors() {
#ifdef CPU_COUNT
  // A process pinned to a few processors (taskset) gets only those, whatever the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace quintarello::render
