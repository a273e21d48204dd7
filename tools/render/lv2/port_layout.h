#pragma once
// What a host needs of an LV2 plug-in's ports and required features, read from its description
// once: each instance then sets itself up without asking lilv again (a few dozen queries of its
// triple store an instance otherwise).

#include <lilv/lilv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quintarello::lv2host {

enum class PortKind {
  kAudioInput,  // also an audio port that says neither input nor output
  kAudioOutput,
  kControlInput,
  kControlOutput,
  kAtomInput,
  kAtomOutput,
  kOther,  // of a kind the host cannot feed
};

struct PortInfo {
  std::uint32_t index;
  PortKind kind;
  std::string symbol;
  bool optional;  // lv2:connectionOptional
  bool midi;      // an atom port that supports midi:MidiEvent
  bool integer;   // lv2:integer
  float minimum;  // NaN where the description gives none
  float maximum;
  float defaultValue;
};

struct PortLayout {
  std::vector<PortInfo> ports;  // by index
  std::vector<std::string> requiredFeatures;
};

PortLayout readPortLayout(LilvWorld* world, const LilvPlugin* plugin);

}  // namespace quintarello::lv2host
