#pragma once
// What the host sets for the audio between events: the key map, and its writes of volume and
// bend range, as one snapshot. The host publishes a whole snapshot in one step and the audio
// thread takes the newest one at the start of a segment, so no segment plays part of one
// program and part of another.
//
// Volume and bend range have three writers: the host's parameters, program selection (both
// values) and MIDI (controller 7, registered parameter 0), and each holds the last value
// written. MIDI writes at its frame on the audio thread; the host's writes travel in the
// snapshot as numbered writes, one number per value, so the audio takes a value only when the
// host wrote it since: a snapshot published for the other value, or for the key map alone,
// leaves what MIDI set standing.

#include <array>
#include <atomic>
#include <cstdint>

#include "base/constants.h"
#include "base/key_map.h"
#include "samples/set_extensions.h"

namespace quintarello {

/// The host's last write of one value, and how many writes of it there have been.
template <typename Value>
struct HostWrite {
  Value value;
  std::uint64_t number = 0;

  void write(Value newValue) {
    value = newValue;
    ++number;
  }
};

struct PlaySettings {
  /// Every entry a valid slot of the engine's sample library.
  KeyMap keyMap;
  HostWrite<float> volume{kInitialVolume};
  HostWrite<std::int32_t> bendRange{kInitialBendRange};
  /// An extended set's zones of the program, with their attributes (the engine's library says
  /// whether the set is extended); they outlive every snapshot that names them. None in a
  /// plain set, whose notes play through the key map.
  const PlayZone* zones = nullptr;
  std::int32_t zoneCount = 0;
};

/// The slot of the sample `note` (0..127) plays under `settings`. A key map entry outside the
/// slots (which the key map's contract rules out) reads as slot 0.
inline std::uint32_t slotOfNote(const PlaySettings& settings, std::int32_t note) {
  const auto slot = static_cast<std::uint32_t>(settings.keyMap[note]);
  return slot < static_cast<std::uint32_t>(kSampleSlots) ? slot : 0;
}

/// Snapshots handed from one publishing thread to the audio thread through three slots: one
/// the host writes, one waiting, one the audio thread reads. Publishing and taking swap a slot
/// index in one atomic exchange: no allocation, no lock, nothing freed, and a slot is never
/// written while the audio thread reads it.
class PlaySettingsMailbox {
 public:
  explicit PlaySettingsMailbox(const PlaySettings& first);

  /// Host side (one thread at a time).
  void publish(const PlaySettings& settings);
  /// Host side: the last snapshot published.
  const PlaySettings& published() const { return published_; }

  /// Audio side: true when a snapshot newer than the one taken last waits.
  bool hasNewer() const { return (waiting_.load(std::memory_order_relaxed) & kFresh) != 0; }
  /// Audio side: the newest snapshot published (the one taken before when none is newer). It
  /// stays valid and unchanged until the next call.
  const PlaySettings& take();

 private:
  static constexpr std::uint32_t kFresh = 4;
  static constexpr std::uint32_t kSlotBits = 3;

  std::array<PlaySettings, 3> slots_;
  /// The waiting slot's index, with kFresh while the audio thread has not taken it.
  std::atomic<std::uint32_t> waiting_{1};
  std::uint32_t writing_ = 2;  // host side only
  std::uint32_t reading_ = 0;  // audio side only
  PlaySettings published_;     // host side only
};

}  // namespace quintarello
