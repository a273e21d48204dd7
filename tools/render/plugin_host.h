#pragma once
// The host side of the VST 2.4 interface, for offline rendering: loads a plug-in module,
// creates instances through its entry point and drives them block by block. Speaks only
// through our own declarations in vst/aeffect.h. An LV2 plug-in (a bundle or a URI) is driven
// the same way through the LV2 host (lv2_plugin.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/render/loadable_module.h"
#include "tools/render/lv2_plugin.h"
#include "vst/aeffect.h"

namespace quintarello::render {

/// What the host tells every instance it creates.
struct HostSettings {
  /// Frames per second, 1..2^24.
  std::uint32_t sampleRate = 44100;
  /// Largest block handed to processReplacing, 1..65536.
  std::int32_t blockSize = 512;
};

/// The value answered to audioMasterGetCurrentProcessLevel: rendering offline.
inline constexpr std::intptr_t kProcessLevelOffline = 4;

/// A loaded VST 2.4 module and its entry point (VSTPluginMain, else the older name main), or,
/// when `path` names one (isLv2Reference), an LV2 plug-in. Throws std::runtime_error when the
/// file cannot be loaded or exports neither, or the LV2 plug-in cannot be found.
class PluginModule {
 public:
  explicit PluginModule(const std::string& path);
  const std::string& path() const { return path_; }

 private:
  friend class PluginInstance;
  using EntryPoint = vst::AEffect* (*)(vst::AudioMasterCallback);
  std::string path_;
  std::unique_ptr<LoadableModule> module_;
  EntryPoint entry_ = nullptr;
  std::unique_ptr<Lv2PluginRef> lv2_;
};

/// One instance of a plug-in, opened (effOpen, sample rate, block size) on construction and
/// closed (effMainsChanged 0 if started, effClose) on destruction. The module must outlive it.
/// Throws std::runtime_error when the entry point gives null or not a VST 2.4 record, or when
/// the plug-in cannot render with processReplacing into at least one output.
class PluginInstance {
 public:
  PluginInstance(const PluginModule& module, const HostSettings& settings);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  /// For an LV2 plug-in: the values of its integer "program" control, if it has one.
  std::int32_t programCount() const { return lv2_ ? lv2_->programCount() : effect_->numPrograms; }
  std::int32_t outputCount() const { return lv2_ ? lv2_->outputCount() : effect_->numOutputs; }
  /// effSetProgram; `program` must be below programCount().
  void setProgram(std::int32_t program);
  /// effMainsChanged 1; the plug-in may then be asked for audio.
  void start();

  /// Hands `events` to the plug-in (effProcessEvents, also when empty) and renders `frames`
  /// (1..blockSize) into outputs[0..outputCount()-1]. Event offsets are relative to this call.
  void process(const std::vector<vst::VstMidiEvent>& events, float** outputs, std::int32_t frames);

  /// The plug-in's effect name, or empty when it gives none.
  std::string effectName();
  /// The VST 2.4 unique ID; for an LV2 plug-in our module's when it is our instrument (its
  /// URI), else 0, so that our instrument is told alike in both formats.
  std::int32_t uniqueId() const { return effect_ != nullptr ? effect_->uniqueID : lv2UniqueId_; }
  /// True when the plug-in says it is an instrument: effFlagsIsSynth, or an effCanDo
  /// "receiveVstMidiEvent" answered 1 (asked only when the flag is not set).
  bool saysItIsAnInstrument();
  /// effGetProgramNameIndexed for `program`, or empty when the plug-in gives no name.
  std::string programName(std::int32_t program);

  /// Answers the plug-in's callback requests; public for the callback trampoline only.
  std::intptr_t answerHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt);

 private:
  std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f);

  HostSettings settings_;
  vst::AEffect* effect_ = nullptr;
  bool started_ = false;
  std::vector<float> silence_;  // input buffers for plug-ins that declare inputs
  std::vector<float*> inputs_;
  std::unique_ptr<unsigned char[]> eventList_;
  std::size_t eventListCapacity_ = 0;
  std::vector<vst::VstMidiEvent> eventStore_;
  std::unique_ptr<Lv2InstanceRef> lv2_;
  std::string lv2Name_;
  std::int32_t lv2UniqueId_ = 0;
};

}  // namespace quintarello::render
