// The module's one exported function: the table of the LV2 host's operations.

#include "tools/render/lv2/lv2_backend.h"

#include <cstring>
#include <exception>
#include <new>

#include "tools/render/lv2/lv2_host.h"

namespace {

using quintarello::lv2host::HostFeatures;
using quintarello::lv2host::Lv2Instance;
using quintarello::lv2host::Lv2Plugin;

// Cuts the text to the room there is and ends it with a zero: with size 4, "Piano" has length 5,
// is cut to 3 and arrives as "Pia". A null buffer or a size of 0 writes nothing.
void copyText(char* buffer, std::size_t size, const char* text) {
  if (buffer == nullptr || size == 0) return;
  std::size_t length = std::strlen(text);
  if (length >= size) length = size - 1;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

// Runs `action` and lets no exception out, as none may cross the C boundary. On failure the reason
// goes into `error` and the result is the value-initialised one of the action's own type: null for
// the pointers it is used for here.
template <typename Action>
auto guarded(char* error, std::size_t errorSize, Action action) -> decltype(action()) {
  try {
    return action();
  } catch (const std::exception& failure) {
    copyText(error, errorSize, failure.what());
  } catch (...) {
    copyText(error, errorSize, "unknown failure in the LV2 host");
  }
  return decltype(action())();
}

// The host's instance itself, one allocation and one pointer fewer for each block to follow.
struct Instance {
  // The plug-in is borrowed and must outlive the instance, which goes on using its lilv world and
  // its URID map.
  Instance(Lv2Plugin& plugin, std::uint32_t sampleRate, std::int32_t maxBlock)
      : host(plugin, static_cast<double>(sampleRate), maxBlock, renderFeatures()) {}
  // The renderer reads only audio: an optional atom output is left unconnected.
  static HostFeatures renderFeatures() {
    HostFeatures features;
    features.atomOutputs = false;
    return features;
  }
  Lv2Instance host;
};

// Filled by position, so the entries must stand in the order of the fields in QuintarelloLv2Api:
// two neighbours of the same signature would still compile when swapped. The lambdas capture
// nothing, which lets them become plain function pointers.
const QuintarelloLv2Api kApi = {
    kQuintarelloLv2ApiVersion,
    [](const char* pathOrUri, char* error, std::size_t errorSize) -> void* {
      // The stated void* return type is what makes the failure value of guarded() a null pointer.
      return guarded(error, errorSize, [&]() -> void* { return new Lv2Plugin(pathOrUri); });
    },
    [](void* plugin) { delete static_cast<Lv2Plugin*>(plugin); },
    [](void* plugin, char* text, std::size_t size) {
      // name() builds a string and may throw, and this entry has no `error` to fill: the caller
      // then gets an empty text.
      try {
        copyText(text, size, static_cast<Lv2Plugin*>(plugin)->name().c_str());
      } catch (...) {
        copyText(text, size, "");
      }
    },
    [](void* plugin, char* text, std::size_t size) {
      try {
        copyText(text, size, static_cast<Lv2Plugin*>(plugin)->uri().c_str());
      } catch (...) {
        copyText(text, size, "");
      }
    },
    [](void* plugin, std::uint32_t sampleRate, std::int32_t maxBlock, char* error,
       std::size_t errorSize) -> void* {
      return guarded(error, errorSize, [&]() -> void* {
        return new Instance(*static_cast<Lv2Plugin*>(plugin), sampleRate, maxBlock);
      });
    },
    [](void* instance) { delete static_cast<Instance*>(instance); },
    [](void* instance) { return static_cast<Instance*>(instance)->host.outputCount(); },
    [](void* instance) -> int32_t {
      return static_cast<Instance*>(instance)->host.takesMidi() ? 1 : 0;
    },
    [](void* instance) { return static_cast<Instance*>(instance)->host.programCount(); },
    [](void* instance, std::int32_t program) {
      static_cast<Instance*>(instance)->host.setProgram(program);
    },
    [](void* instance, std::int32_t program, char* text, std::size_t size) {
      try {
        copyText(text, size, static_cast<Instance*>(instance)->host.programName(program).c_str());
      } catch (...) {
        copyText(text, size, "");
      }
    },
    [](void* instance) { static_cast<Instance*>(instance)->host.start(); },
    [](void* instance, const QuintarelloLv2Midi* messages, std::size_t count, float** outputs,
       std::int32_t frames, char* error, std::size_t errorSize) -> int {
      // Not through guarded(), whose failure value for an int would be 0, which means success
      // here.
      try {
        static_cast<Instance*>(instance)->host.process(messages, count, outputs, frames);
        return 0;
      } catch (const std::exception& failure) {
        copyText(error, errorSize, failure.what());
      } catch (...) {
        copyText(error, errorSize, "unknown failure in the LV2 host");
      }
      return 1;
    },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuintarelloLv2Api*
quintarello_render_lv2_api() {
  return &kApi;
}
