#pragma once
// What the host sets for the audio between events: the key map, the program's volume and bend
// range, and the sample set, as one snapshot with a version. The host publishes a whole
// snapshot in one step and the audio thread takes the newest one at the start of a segment, so
// no segment plays part of one program and part of another.

#include <array>
#include <atomic>
#include <cstdint>

#include "base/constants.h"
#include "base/key_map.h"
#include "samples/sample_library.h"

namespace quintarello {

struct PlaySettings {
  /// Every entry a valid slot of `samples`.
  KeyMap keyMap;
  float volume = kInitialVolume;
  std::int32_t bendRange = kInitialBendRange;
  /// The samples the key map's slots name; outlives every snapshot that names it.
  const SampleLibrary* samples = nullptr;
  /// An extended set's zones of the program, with their attributes (samples->extensions says
  /// whether the set is extended); they outlive every snapshot that names them. None in a
  /// plain set, whose notes play through the key map.
  const PlayZone* zones = nullptr;
  std::int32_t zoneCount = 0;
  /// Set by publication: 1 for the first snapshot published, one more for each after it.
  std::uint64_t version = 0;
};

/// The slot of the sample `note` (0..127) plays under `settings`. A key map entry outside the
/// slots (which the key map's contract rules out) reads as slot 0.
inline std::uint32_t slotOfNote(const PlaySettings& settings, std::int32_t note) {
  const auto slot = static_cast<std::uint32_t>(settings.keyMap[note]);
  return slot < static_cast<std::uint32_t>(kSampleSlots) ? slot : 0;
}

/// The sample `note` (0..127) plays under `settings`.
inline const Sample& sampleOfNote(const PlaySettings& settings, std::int32_t note) {
  return settings.samples->samples[slotOfNote(settings, note)];
}

/// Snapshots handed from one publishing thread to the audio thread through three slots: one
/// the host writes, one waiting, one the audio thread reads. Publishing and taking swap a slot
/// index in one atomic exchange: no allocation, no lock, nothing freed, and a slot is never
/// written while the audio thread reads it.
class PlaySettingsMailbox {
 public:
  explicit PlaySettingsMailbox(const PlaySettings& first);

  /// Host side (one thread at a time). Publishes `settings` with the next version.
  void publish(const PlaySettings& settings);
  /// Host side: the last snapshot published, version included.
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
