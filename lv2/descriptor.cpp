// The library's one exported function: the host finds the instrument through lv2_descriptor.

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <string_view>

#include "lv2/program_names.h"
#include "lv2/sampler_plugin.h"
#include "lv2/uris.h"

namespace {

using quintarello::lv2::SamplerPlugin;

// A handle is the SamplerPlugin pointer that instantiate gave the host as void*, so the cast back
// must name that same type.
SamplerPlugin* self(LV2_Handle handle) {
  return static_cast<SamplerPlugin*>(handle);
}

// When create gives null, the host gets a null handle, LV2's sign of a failed instantiation; the
// rate is therefore set only on a plug-in that exists.
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
  SamplerPlugin* plugin = SamplerPlugin::create(bundlePath, features);
  if (plugin != nullptr) plugin->setHostRate(rate);
  return plugin;
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
  self(handle)->connect(port, data);
}

// The instrument keeps playing across deactivate and activate, as the VST 2.4 module does
// across switching off and on.
void activate(LV2_Handle) {}
void deactivate(LV2_Handle) {}

void run(LV2_Handle handle, std::uint32_t frames) {
  self(handle)->run(frames);
}

// The host owns the plug-in from instantiate until this call, after which the handle must not be
// used.
void cleanup(LV2_Handle handle) {
  delete self(handle);
}

// The host calls through a C interface, so an exception must not leave here; it becomes an error
// status instead, as in restore and work.
LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      std::uint32_t, const LV2_Feature* const* features) {
  try {
    return self(handle)->save(store, state, features);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle state, std::uint32_t,
                         const LV2_Feature* const* features) {
  try {
    return self(handle)->restore(retrieve, state, features);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respondHandle, std::uint32_t size,
                       const void* data) {
  try {
    return self(handle)->work(respond, respondHandle, size, data);
  } catch (...) {
    return LV2_WORKER_ERR_UNKNOWN;
  }
}

LV2_Worker_Status workResponse(LV2_Handle handle, std::uint32_t size, const void* data) {
  return self(handle)->workResponse(size, data);
}

int programName(LV2_Handle handle, std::int32_t program, char* text, std::uint32_t size) {
  return self(handle)->programName(program, text, size) ? 1 : 0;
}

const LV2_State_Interface kState = {save, restore};
// The null is the optional end_run, so the host has nothing to call once a cycle's responses are
// delivered.
const LV2_Worker_Interface kWorker = {work, workResponse, nullptr};
const QuintarelloLv2ProgramNames kProgramNames = {programName};

// The URIs are compared by content, as the host's string has its own address. The tables returned
// are static and outlive every instance; null tells the host an extension is not supported.
const void* extensionData(const char* uri) {
  if (std::string_view(uri) == LV2_STATE__interface) return &kState;
  if (std::string_view(uri) == LV2_WORKER__interface) return &kWorker;
  if (std::string_view(uri) == QUINTARELLO_LV2_PROGRAM_NAMES) return &kProgramNames;
  return nullptr;
}

// Filled by position, so the order must stay that of LV2_Descriptor: run stands between activate
// and deactivate.
const LV2_Descriptor kDescriptor = {QUINTARELLO_LV2_URI, instantiate, connectPort,  activate, run,
                                    deactivate,          cleanup,     extensionData};

}  // namespace

// Hosts count index up from 0 until they get null, so index 1 ends the listing after one plug-in.
extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
