/*
 * Turns a plug-in's lilv description into a plain PortLayout. The required features are copied
 * first, then each port is visited in index order, sorted into one PortKind and given its flags
 * and float ranges. The layout keeps no lilv node, only copied strings and values.
 */
#include "tools/render/lv2/port_layout.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>

#include "tools/render/lv2/lilv_node.h"

namespace quintarello::lv2host {

PortLayout readPortLayout(LilvWorld* world, const LilvPlugin* p) {
  PortLayout layout;
  LilvNodes* required = lilv_plugin_get_required_features(p);
  LILV_FOREACH(nodes, i, required) {
    // The string is copied because it belongs to its node, which goes when the collection is freed
    // below.
    layout.requiredFeatures.emplace_back(lilv_node_as_uri(lilv_nodes_get(required, i)));
  }
  lilv_nodes_free(required);

  Node inputClass(lilv_new_uri(world, LV2_CORE__InputPort));
  Node outputClass(lilv_new_uri(world, LV2_CORE__OutputPort));
  Node audioClass(lilv_new_uri(world, LV2_CORE__AudioPort));
  Node controlClass(lilv_new_uri(world, LV2_CORE__ControlPort));
  Node atomClass(lilv_new_uri(world, LV2_ATOM__AtomPort));
  Node midiEvent(lilv_new_uri(world, LV2_MIDI__MidiEvent));
  Node optional(lilv_new_uri(world, LV2_CORE__connectionOptional));
  Node integer(lilv_new_uri(world, LV2_CORE__integer));

  const std::uint32_t portCount = lilv_plugin_get_num_ports(p);
  std::vector<float> minimum(portCount), maximum(portCount), defaults(portCount);
  // lilv fills one float per port in each array, so all three need portCount elements.
  lilv_plugin_get_port_ranges_float(p, minimum.data(), maximum.data(), defaults.data());
  for (std::uint32_t index = 0; index < portCount; ++index) {
    const LilvPort* port = lilv_plugin_get_port_by_index(p, index);
    PortInfo info{};
    info.index = index;
    info.symbol = lilv_node_as_string(lilv_port_get_symbol(p, port));
    const bool input = lilv_port_is_a(p, port, inputClass.node);
    const bool output = lilv_port_is_a(p, port, outputClass.node);
    const bool control = lilv_port_is_a(p, port, controlClass.node);
    const bool atom = lilv_port_is_a(p, port, atomClass.node);
    // The first match wins, so a port that is both audio and control counts as audio. A control or
    // atom port that declares neither input nor output drops to kOther; one that declares both is
    // taken as an input.
    if (lilv_port_is_a(p, port, audioClass.node)) {
      info.kind = output ? PortKind::kAudioOutput : PortKind::kAudioInput;
    } else if (control && (input || output)) {
      info.kind = input ? PortKind::kControlInput : PortKind::kControlOutput;
    } else if (atom && (input || output)) {
      info.kind = input ? PortKind::kAtomInput : PortKind::kAtomOutput;
    } else {
      info.kind = PortKind::kOther;
    }
    info.optional = lilv_port_has_property(p, port, optional.node);
    info.midi = atom && lilv_port_supports_event(p, port, midiEvent.node);
    info.integer = lilv_port_has_property(p, port, integer.node);
    info.minimum = minimum[index];
    info.maximum = maximum[index];
    info.defaultValue = defaults[index];
    layout.ports.push_back(std::move(info));
  }
  return layout;
}

}  // namespace quintarello::lv2host
