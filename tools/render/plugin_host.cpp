/*
 * Hosts a plug-in for offline rendering, either a VST 2.4 library or an LV2 plug-in, behind one
 * interface. A module resolves its path once, to an entry point or an LV2 reference, and instances
 * are then made from it. The methods that drive an instance test `lv2_` first and forward to it;
 * otherwise they talk to the VST record through `dispatch`. An instance is constructed, given its
 * program, started, then asked for audio block by block. Calls in the other direction arrive at
 * `hostCallback`, which finds the instance and lets `answerHost` reply.
 */
#include "tools/render/plugin_host.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>

#include "lv2/uris.h"
#include "plugin/identity.h"

namespace quintarello::render {

namespace {

// Plug-ins may call back while their entry point runs, before the host could have stored
// anything in the record; such calls go to the instance being created on this thread.
thread_local PluginInstance* instanceBeingCreated = nullptr;

// The refusal message in the PluginInstance constructor spells out this limit as text, so change
// both together.
constexpr std::int32_t kMaxChannels = 64;
constexpr const char* kHostVendor = "Quintarello";
constexpr const char* kHostProduct = "quintarello-render";
constexpr std::intptr_t kHostVersion = 1000;

// The record's `user` field wins once the constructor has filled it in; until then the thread's
// instance under creation answers. With neither, just the version query gets a real reply.
std::intptr_t hostCallback(vst::AEffect* effect, std::int32_t opcode, std::int32_t index,
                           std::intptr_t value, void* ptr, float opt) {
  PluginInstance* instance = instanceBeingCreated;
  if (effect != nullptr && effect->user != nullptr)
    instance = static_cast<PluginInstance*>(effect->user);
  if (instance == nullptr) return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
  return instance->answerHost(opcode, index, value, ptr, opt);
}

void copyText(void* buffer, const char* text, std::size_t capacity) {
  if (buffer == nullptr) return;
  std::size_t length = std::strlen(text);
  // Cuts the text to leave room for the terminator: with capacity 4, "abcdef" is copied as "abc"
  // and the zero goes to index 3.
  if (length >= capacity) length = capacity - 1;
  std::memcpy(buffer, text, length);
  static_cast<char*>(buffer)[length] = '\0';
}

}  // namespace

PluginModule::PluginModule(const std::string& path) : path_(path) {
  // An LV2 reference leaves `entry_` unused, so the PluginInstance constructor must test `lv2_`
  // before calling it.
  if (isLv2Reference(path)) {
    lv2_ = std::make_unique<Lv2PluginRef>(path);
    return;
  }
  module_ = std::make_unique<LoadableModule>(path);
  void* entry = module_->symbol("VSTPluginMain");
  // Older VST plug-ins export their entry point under this name.
  if (entry == nullptr) entry = module_->symbol("main");
  if (entry == nullptr) {
    throw std::runtime_error("not a VST 2.4 plug-in: it exports neither VSTPluginMain nor main");
  }
  entry_ = reinterpret_cast<EntryPoint>(entry);
}

PluginInstance::PluginInstance(const PluginModule& module, const HostSettings& settings)
    : settings_(settings) {
  if (module.lv2_) {
    lv2_ = std::make_unique<Lv2InstanceRef>(*module.lv2_, settings.sampleRate, settings.blockSize);
    lv2Name_ = module.lv2_->name();
    // LV2 identifies plug-ins by URI, so ours is mapped to the number that the part player
    // compares `uniqueId()` with.
    if (module.lv2_->uri() == QUINTARELLO_LV2_URI) lv2UniqueId_ = kUniqueId;
    return;
  }
  instanceBeingCreated = this;
  effect_ = module.entry_(&hostCallback);
  instanceBeingCreated = nullptr;
  if (effect_ == nullptr) throw std::runtime_error("the plug-in declined to create an instance");
  if (effect_->magic != vst::kEffectMagic) {
    effect_ = nullptr;  // not a record we may call into
    throw std::runtime_error("not a VST 2.4 plug-in: its entry point gave no VST 2.4 record");
  }
  // Must precede effOpen: the plug-in may call back while it opens, and `instanceBeingCreated` is
  // already null again.
  effect_->user = this;
  dispatch(vst::effOpen);
  if (effect_->processReplacing == nullptr || (effect_->flags & vst::effFlagsCanReplacing) == 0) {
    // The destructor does not run for a constructor that throws, so each refusal from here on
    // closes the effect itself.
    dispatch(vst::effClose);
    throw std::runtime_error("the plug-in cannot render with processReplacing");
  }
  if (effect_->numOutputs < 1 || effect_->numOutputs > kMaxChannels || effect_->numInputs < 0 ||
      effect_->numInputs > kMaxChannels) {
    // Built before effClose, after which the record may be gone.
    std::string counts = std::to_string(effect_->numInputs) + " inputs and " +
                         std::to_string(effect_->numOutputs) + " outputs";
    dispatch(vst::effClose);
    throw std::runtime_error("the plug-in declares " + counts + " (1 to 64 outputs needed)");
  }
  // Sent while the effect is still suspended; `start()` switches it on later.
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(settings_.sampleRate));
  dispatch(vst::effSetBlockSize, 0, settings_.blockSize);
  silence_.assign(static_cast<std::size_t>(settings_.blockSize), 0.0f);
  // Every input channel points at the same silent buffer.
  inputs_.assign(static_cast<std::size_t>(effect_->numInputs), silence_.data());
}

PluginInstance::~PluginInstance() {
  // Also covers an instance without a record. A running VST effect is switched off before it is
  // closed.
  if (lv2_ || effect_ == nullptr) return;
  if (started_) dispatch(vst::effMainsChanged, 0, 0);
  dispatch(vst::effClose);
}

void PluginInstance::setProgram(std::int32_t program) {
  if (lv2_) {
    lv2_->setProgram(program);
    return;
  }
  dispatch(vst::effSetProgram, 0, program);
}

void PluginInstance::start() {
  if (lv2_) {
    lv2_->start();
    started_ = true;
    return;
  }
  dispatch(vst::effMainsChanged, 0, 1);
  started_ = true;
}

void PluginInstance::process(const std::vector<vst::VstMidiEvent>& events, float** outputs,
                             std::int32_t frames) {
  if (lv2_) {
    lv2_->process(events, outputs, frames);
    return;
  }
  // The plug-in gets pointers to these copies, which stay in place through processReplacing and
  // until the next call replaces them.
  eventStore_ = events;
  // The record declares two pointers; a longer list runs on past its end.
  std::size_t bytes = std::max(sizeof(vst::VstEvents), offsetof(vst::VstEvents, events) +
                                                           events.size() * sizeof(vst::VstEvent*));
  // The buffer only grows, so blocks with fewer events reuse it. Up to two events fit the declared
  // record; five need room for three more pointers.
  if (bytes > eventListCapacity_ || !eventList_) {
    eventList_ = std::make_unique<unsigned char[]>(bytes);
    eventListCapacity_ = bytes;
  }
  // Constructed anew on each call, which clears what the previous block left in the header.
  auto* list = new (eventList_.get()) vst::VstEvents{};
  list->numEvents = static_cast<std::int32_t>(events.size());
  vst::VstEvent** slots = list->events;
  for (std::size_t i = 0; i < eventStore_.size(); ++i) {
    slots[i] = reinterpret_cast<vst::VstEvent*>(&eventStore_[i]);
  }
  // Goes before processReplacing because the events belong to the block about to be rendered. An
  // empty list is sent too.
  dispatch(vst::effProcessEvents, 0, 0, list);
  // Inputs are cleared again: a plug-in may have written into them.
  if (!inputs_.empty()) std::fill(silence_.begin(), silence_.end(), 0.0f);
  // `frames` must not exceed the block size, the length of the silent buffer behind the inputs.
  effect_->processReplacing(effect_, inputs_.empty() ? nullptr : inputs_.data(), outputs, frames);
}

std::string PluginInstance::effectName() {
  if (lv2_) return lv2Name_;
  char name[256] = {};
  dispatch(vst::effGetEffectName, 0, 0, name);
  // Ends the name even if the plug-in filled the whole buffer; one that writes nothing leaves it
  // empty.
  name[sizeof name - 1] = '\0';
  return name;
}

bool PluginInstance::saysItIsAnInstrument() {
  if (lv2_) return lv2_->takesMidi();
  if ((effect_->flags & vst::effFlagsIsSynth) != 0) return true;
  char query[] = "receiveVstMidiEvent";
  // Only 1 means yes; 0 (don't know) and -1 (no) both count as not an instrument.
  return dispatch(vst::effCanDo, 0, 0, query) == 1;
}

std::string PluginInstance::programName(std::int32_t program) {
  if (lv2_) return lv2_->programName(program);
  char name[256] = {};
  // Asks by index, so the current program stays selected. A reply of 0 means no name was given.
  if (dispatch(vst::effGetProgramNameIndexed, program, -1, name) == 0) return {};
  name[sizeof name - 1] = '\0';
  return name;
}

std::intptr_t PluginInstance::answerHost(std::int32_t opcode, std::int32_t, std::intptr_t,
                                         void* ptr, float) {
  switch (opcode) {
    case vst::audioMasterVersion:
      return vst::kVstVersion;
    case vst::audioMasterCurrentId:
      // `effect_` is still null while the entry point runs, so a query made then gets 0.
      return effect_ != nullptr ? effect_->uniqueID : 0;
    case vst::audioMasterWantMidi:
      return 1;
    case vst::audioMasterGetSampleRate:
      return static_cast<std::intptr_t>(settings_.sampleRate);
    case vst::audioMasterGetBlockSize:
      return settings_.blockSize;
    case vst::audioMasterGetCurrentProcessLevel:
      return kProcessLevelOffline;
    case vst::audioMasterGetVendorString:
      copyText(ptr, kHostVendor, vst::kVstMaxVendorStrLen + 1);
      return 1;
    case vst::audioMasterGetProductString:
      copyText(ptr, kHostProduct, vst::kVstMaxProductStrLen + 1);
      return 1;
    case vst::audioMasterGetVendorVersion:
      return kHostVersion;
    case vst::audioMasterCanDo: {
      if (ptr == nullptr) return 0;
      const char* what = static_cast<const char*>(ptr);
      // The host sends MIDI events; it gives no time info, opens no windows and does not take
      // events back from the plug-in.
      if (std::strcmp(what, "sendVstEvents") == 0 || std::strcmp(what, "sendVstMidiEvent") == 0) {
        return 1;
      }
      // A definite no, unlike the 0 given above when there is no question to read.
      return -1;
    }
    default:
      return 0;  // GetTime (no time info), Idle, Automate, IOChanged, window requests, ...
  }
}

std::intptr_t PluginInstance::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                       void* ptr, float opt) {
  // For VST instances only: `effect_` is null for LV2, so callers branch on `lv2_` beforehand.
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

}  // namespace quintarello::render
