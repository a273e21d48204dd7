#include "tools/render/lv2_plugin.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tools/render/loadable_module.h"
#include "tools/render/lv2/lv2_backend.h"

namespace quintarello::render {

namespace {

constexpr const char* kBackendFile = "quintarello-render-lv2.so";

// Bytes a MIDI message of this status byte has; running status does not occur in the list.
std::uint8_t messageSize(unsigned char status) {
  // For example 0x95 gives 3, 0xC5 gives 2 and 0xF8 gives 1.
  if (status >= 0xF0) return status == 0xF1 || status == 0xF3 ? 2 : (status == 0xF2 ? 3 : 1);
  const unsigned char kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

std::string executableDirectory() {
  char path[4096];
  // readlink adds no terminating zero, so one byte is kept back for it. A failure gives an empty
  // string, and loadBackend then leaves out the two places relative to the program.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  path[length] = '\0';
  return std::filesystem::path(path).parent_path().string();
}

// Where the LV2 host module may be: named by QUINTARELLO_RENDER_LV2, beside the program, in
// ../lib/quintarello (installed), or in the build tree that built the program.
std::unique_ptr<LoadableModule> loadBackend() {
  std::vector<std::string> candidates;
  // A non-empty variable replaces the whole search rather than heading it, so a wrong path there
  // fails instead of falling back to another module.
  if (const char* named = std::getenv("QUINTARELLO_RENDER_LV2"); named != nullptr && *named) {
    candidates.emplace_back(named);
  } else {
    const std::string here = executableDirectory();
    if (!here.empty()) {
      candidates.push_back(here + "/" + kBackendFile);
      candidates.push_back(here + "/../lib/quintarello/" + kBackendFile);
    }
    candidates.emplace_back(QUINTARELLO_RENDER_LV2_BUILT);
  }
  std::string reasons;
  for (const std::string& candidate : candidates) {
    std::error_code error;
    // An absent file is passed over silently; one that exists but fails to load adds its reason to
    // the final message, and the search goes on.
    if (!std::filesystem::exists(candidate, error)) continue;
    try {
      return std::make_unique<LoadableModule>(candidate);
    } catch (const std::exception& failure) {
      reasons += std::string("; ") + failure.what();
    }
  }
  throw std::runtime_error(std::string("LV2 plug-ins need the LV2 host module ") + kBackendFile +
                           ", which cannot be loaded" + reasons);
}

// The LV2 host module, loaded on first use and kept for the life of the process: unloading it
// would unmap lilv and the four libraries beneath it, only for the next song of a batch to map
// them again, or for the process to end anyway.
const QuintarelloLv2Api* backendApi() {
  static const QuintarelloLv2Api* const api = [] {
    std::unique_ptr<LoadableModule> module = loadBackend();
    using Entry = const QuintarelloLv2Api* (*)();
    auto entry = reinterpret_cast<Entry>(module->symbol(QUINTARELLO_LV2_API_SYMBOL));
    const QuintarelloLv2Api* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->version != kQuintarelloLv2ApiVersion) {
      throw std::runtime_error(std::string(kBackendFile) +
                               " is not the LV2 host module of this renderer");
    }
    // Never unloaded (see above); held where the process can still reach it, so that it is
    // kept, not lost.
    static LoadableModule* const kept = module.release();
    static_cast<void>(kept);
    return table;
  }();
  return api;
}

}  // namespace

bool isLv2Reference(const std::string& reference) {
  // Trimming lets "synth.lv2/" match as well. The suffix alone decides, without a look at the
  // disk.
  std::string trimmed = reference;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.size() > 4 && trimmed.compare(trimmed.size() - 4, 4, ".lv2") == 0) return true;
  std::error_code error;
  if (std::filesystem::is_directory(reference, error)) {
    return std::filesystem::exists(std::filesystem::path(reference) / "manifest.ttl", error);
  }
  return !std::filesystem::exists(reference, error) && reference.find(':') != std::string::npos;
}

Lv2PluginRef::Lv2PluginRef(const std::string& pathOrUri) : api_(backendApi()) {
  char error[1024] = {};
  plugin_ = api_->openPlugin(pathOrUri.c_str(), error, sizeof error);
  if (plugin_ == nullptr) throw std::runtime_error(error);
  char text[1024] = {};
  api_->pluginName(plugin_, text, sizeof text);
  name_ = text;
  text[0] = '\0';
  api_->pluginUri(plugin_, text, sizeof text);
  uri_ = text;
}

// This body runs before module_ is destroyed, so the module is still there for the call. A
// constructor that threw never gets here.
Lv2PluginRef::~Lv2PluginRef() {
  api_->closePlugin(plugin_);
}

Lv2InstanceRef::Lv2InstanceRef(const Lv2PluginRef& plugin, std::uint32_t sampleRate,
                               std::int32_t maxBlock)
    : api_(plugin.api_) {
  char error[1024] = {};
  instance_ = api_->instantiate(plugin.plugin_, sampleRate, maxBlock, error, sizeof error);
  if (instance_ == nullptr) throw std::runtime_error(error);
}

Lv2InstanceRef::~Lv2InstanceRef() {
  api_->destroy(instance_);
}

std::int32_t Lv2InstanceRef::programCount() const {
  return api_->programCount(instance_);
}
std::int32_t Lv2InstanceRef::outputCount() const {
  return api_->outputCount(instance_);
}

bool Lv2InstanceRef::takesMidi() const {
  return api_->takesMidi(instance_) != 0;
}
void Lv2InstanceRef::setProgram(std::int32_t program) {
  api_->setProgram(instance_, program);
}
std::string Lv2InstanceRef::programName(std::int32_t program) const {
  char text[256] = {};
  api_->programName(instance_, program, text, sizeof text);
  return text;
}
void Lv2InstanceRef::start() {
  api_->start(instance_);
}

void Lv2InstanceRef::process(const std::vector<vst::VstMidiEvent>& events, float** outputs,
                             std::int32_t frames) {
  messages_.clear();
  for (const vst::VstMidiEvent& event : events) {
    QuintarelloLv2Midi message{};
    message.frame = event.deltaFrames;
    for (int i = 0; i < 3; ++i) message.bytes[i] = static_cast<std::uint8_t>(event.midiData[i]);
    message.size = messageSize(message.bytes[0]);
    messages_.push_back(message);
  }
  char error[1024];
  error[0] = '\0';
  if (api_->process(instance_, messages_.data(), messages_.size(), outputs, frames, error,
                    sizeof error) != 0) {
    throw std::runtime_error(error);
  }
}

}  // namespace quintarello::render
