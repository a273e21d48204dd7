/*
 * Plays the host's part for the module tests: it copies the built module into a folder, loads the
 * copy, calls its entry point with a recording callback and drives the instrument through the
 * record that comes back. The list of calls and the version answer are global, so tests using
 * several modules share them and must reset them. A separate helper catches standard error at
 * descriptor level, which also covers output written by the loaded module.
 */
#include "plugin/module_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quintarello::test {

std::filesystem::path builtModulePath() {
  return QUINTARELLO_MODULE_PATH;
}

std::vector<HostCall>& hostCalls() {
  static std::vector<HostCall> calls;
  return calls;
}

std::intptr_t hostVersionAnswer = 2400;

std::intptr_t recordingHost(vst::AEffect* effect, std::int32_t opcode, std::int32_t index,
                            std::intptr_t value, void* ptr, float opt) {
  // Recorded before the answer is chosen, so opcodes that merely get 0 are listed too.
  hostCalls().push_back({effect, opcode, index, value, ptr, opt});
  if (opcode == vst::audioMasterVersion) return hostVersionAnswer;
  if (opcode == vst::audioMasterWantMidi) return 1;
  return 0;
}

// The module is opened from path_, so path_ must be declared before module_ in the class. Loading
// a copy matters because dlopen gives back the same image for the same file.
LoadedModule::LoadedModule(const std::filesystem::path& directory, const std::string& fileName)
    : path_(copyModule(builtModulePath(), directory, fileName)), module_(path_.string()) {
  if (!module_.isLoaded()) throw std::runtime_error("dlopen: " + module_.error());
}

void* LoadedModule::symbol(const char* name) const {
  return module_.symbol(name);
}

vst::AEffect* LoadedModule::create(vst::AudioMasterCallback host) const {
  using Entry = vst::AEffect* (*)(vst::AudioMasterCallback);
  void* entry = symbol("VSTPluginMain");
  if (entry == nullptr) throw std::runtime_error("no VSTPluginMain");
  // A null from the entry point is passed on, since tests treat it as a refusal; only a missing
  // symbol throws.
  return reinterpret_cast<Entry>(entry)(host);
}

StderrCapture::StderrCapture() {
  // A temporary file rather than a pipe: a long message can never block the writer.
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("tmpfile");
  // The duplicate keeps the temporary file open after fclose.
  readFd_ = ::dup(::fileno(file));
  std::fclose(file);
  // Text already buffered belongs to the old destination and must leave before the switch.
  std::fflush(stderr);
  savedFd_ = ::dup(STDERR_FILENO);
  ::dup2(readFd_, STDERR_FILENO);
}

// Restores standard error even if a test returns before calling finish().
StderrCapture::~StderrCapture() {
  finish();
}

// Can be called again and then returns the same text. The flush must come before the descriptor is
// restored, or buffered text would miss the file. The file is rewound because the duplicated
// descriptors share one position, which the writes left at the end.
std::string StderrCapture::finish() {
  if (finished_) return text_;
  finished_ = true;
  std::fflush(stderr);
  ::dup2(savedFd_, STDERR_FILENO);
  ::close(savedFd_);
  ::lseek(readFd_, 0, SEEK_SET);
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(readFd_, buffer, sizeof buffer);
    if (got <= 0) break;
    text_.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(readFd_);
  return text_;
}

std::intptr_t dispatch(vst::AEffect* effect, std::int32_t opcode, std::int32_t index,
                       std::intptr_t value, void* ptr, float opt) {
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

Block renderBlock(vst::AEffect* effect, const std::vector<vst::VstMidiEvent>& events,
                  std::int32_t frames) {
  // VstEvents really holds numEvents pointers, however many it declares.
  std::vector<vst::VstMidiEvent> copies = events;
  const std::size_t bytes =
      offsetof(vst::VstEvents, events) + std::max<std::size_t>(copies.size(), 2) * sizeof(void*);
  // Whole max_align_t units give the alignment the cast needs, and the extra one covers the
  // remainder of the division.
  std::vector<std::max_align_t> storage(bytes / sizeof(std::max_align_t) + 1);
  auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
  list->numEvents = static_cast<std::int32_t>(copies.size());
  list->reserved = 0;
  vst::VstEvent** slots = list->events;  // indexed past the declared two
  for (std::size_t i = 0; i < copies.size(); ++i) {
    slots[i] = reinterpret_cast<vst::VstEvent*>(&copies[i]);
  }
  // The events go first so that they act on the block rendered next; the list and the copies stay
  // alive until that is done.
  dispatch(effect, vst::effProcessEvents, 0, 0, list);

  Block block;
  // A value that would stand out: a frame the instrument fails to overwrite shows as a peak of at
  // least 7.
  block.left.assign(static_cast<std::size_t>(frames), 7.0f);
  block.right.assign(static_cast<std::size_t>(frames), 7.0f);
  float* outputs[2] = {block.left.data(), block.right.data()};
  effect->processReplacing(effect, nullptr, outputs, frames);
  return block;
}

float peak(const Block& block) {
  float largest = 0.0f;
  for (float v : block.left) largest = std::max(largest, std::fabs(v));
  for (float v : block.right) largest = std::max(largest, std::fabs(v));
  return largest;
}

}  // namespace quintarello::test
