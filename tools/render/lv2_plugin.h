#pragma once
// LV2 plug-ins for the renderer, through the LV2 host module quintarello-render-lv2, which is
// loaded on first use and kept to the end of the process (see tools/render/lv2/lv2_backend.h
// for why it is a module of its own).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render/lv2/lv2_backend.h"
#include "vst/aeffect.h"

namespace quintarello::render {

/// True when `reference` names an LV2 plug-in rather than a VST 2.4 module file: a bundle
/// directory (`*.lv2`, or any directory with a manifest.ttl), or, when no such file exists, a
/// URI (text with a colon).
bool isLv2Reference(const std::string& reference);

/// An LV2 plug-in found by bundle path or URI. Throws std::runtime_error when the LV2 host
/// module cannot be loaded or the plug-in cannot be found.
class Lv2PluginRef {
 public:
  explicit Lv2PluginRef(const std::string& pathOrUri);
  ~Lv2PluginRef();
  Lv2PluginRef(const Lv2PluginRef&) = delete;
  Lv2PluginRef& operator=(const Lv2PluginRef&) = delete;

  /// Both asked of lilv once (each instance's host asks for them).
  const std::string& name() const { return name_; }
  const std::string& uri() const { return uri_; }

 private:
  friend class Lv2InstanceRef;
  const QuintarelloLv2Api* api_ = nullptr;
  void* plugin_ = nullptr;
  std::string name_;
  std::string uri_;
};

/// One instance; see PluginInstance for the contract it serves. Throws std::runtime_error.
class Lv2InstanceRef {
 public:
  Lv2InstanceRef(const Lv2PluginRef& plugin, std::uint32_t sampleRate, std::int32_t maxBlock);
  ~Lv2InstanceRef();
  Lv2InstanceRef(const Lv2InstanceRef&) = delete;
  Lv2InstanceRef& operator=(const Lv2InstanceRef&) = delete;

  std::int32_t programCount() const;
  std::int32_t outputCount() const;
  /// Whether it has a MIDI input: an LV2 plug-in without one cannot play the song.
  bool takesMidi() const;
  void setProgram(std::int32_t program);
  /// Program `program`'s name: empty unless the plug-in is our instrument.
  std::string programName(std::int32_t program) const;
  void start();
  void process(const std::vector<vst::VstMidiEvent>& events, float** outputs, std::int32_t frames);

 private:
  const QuintarelloLv2Api* api_;
  void* instance_ = nullptr;
  std::vector<QuintarelloLv2Midi> messages_;  // a block's, kept for the next block's
};

}  // namespace quintarello::render
