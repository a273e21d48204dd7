/*
 * Copies a built module into a directory, loads the copy with dlopen and looks up the entry point
 * through which create makes instruments. A constructed object has both handle and entry set,
 * since the constructor throws otherwise, so create calls the entry unchecked. Close each
 * instrument before its ModuleCopy is destroyed, as the instrument's code lives in the loaded
 * module.
 */
#include "module_copy.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace quintarello::bench {

namespace {

std::intptr_t scanningHost(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                           float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

}  // namespace

std::filesystem::path builtModulePath() {
  // Another build's module, to time two builds against each other in turn.
  if (const char* other = std::getenv("QUINTARELLO_BENCH_MODULE")) return other;
  return QUINTARELLO_MODULE_PATH;
}

ModuleCopy::ModuleCopy(const std::filesystem::path& directory) {
  const std::filesystem::path copy = directory / builtModulePath().filename();
  std::filesystem::create_directories(directory);
  std::filesystem::copy_file(builtModulePath(), copy,
                             std::filesystem::copy_options::overwrite_existing);
  // RTLD_NOW resolves the module's functions here, so a missing symbol fails this load and not a
  // later call.
  handle_ = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
  entry_ = reinterpret_cast<vst::AEffect* (*)(vst::AudioMasterCallback)>(
      ::dlsym(handle_, "VSTPluginMain"));
  if (entry_ == nullptr) throw std::runtime_error("the module has no VSTPluginMain");
}

ModuleCopy::~ModuleCopy() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

vst::AEffect* ModuleCopy::create() const {
  return entry_(&scanningHost);
}

void ModuleCopy::close(vst::AEffect* effect) {
  if (effect != nullptr) effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace quintarello::bench
