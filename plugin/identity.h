#pragma once
// Who the instrument says it is. Hosts key saved sessions on the unique ID and show the
// names, so none of these may change between versions.

#include <cstdint>

#include "vst/aeffect.h"

namespace quintarello {

/// Effect name and product string alike; 15 characters, within every host's 32.
inline constexpr char kEffectName[] = "Quintarello 1.0";
inline constexpr char kVendorName[] = "Ombrel";
/// "QZ02", the first character in the most significant byte.
inline constexpr std::int32_t kUniqueId = vst::fourCharCode('Q', 'Z', '0', '2');

/// The data directory beside the module (the files in it: instrument/instrument.h).
inline constexpr char kSampleDataDirectory[] = "SampleData";

/// MIDI channels the host may send to; the instrument sends none.
inline constexpr std::int32_t kMidiInputChannels = 1;
inline constexpr std::int32_t kMidiOutputChannels = 0;

}  // namespace quintarello
