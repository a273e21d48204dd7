#include "engine/play_settings.h"

namespace quintarello {

PlaySettingsMailbox::PlaySettingsMailbox(const PlaySettings& first) : published_(first) {
  for (PlaySettings& slot : slots_) slot = published_;
}

void PlaySettingsMailbox::publish(const PlaySettings& settings) {
  published_ = settings;
  slots_[writing_] = published_;
  // Release: the slot's contents are seen by whoever takes it.
  writing_ = waiting_.exchange(writing_ | kFresh, std::memory_order_acq_rel) & kSlotBits;
}

const PlaySettings& PlaySettingsMailbox::take() {
  if (hasNewer()) {
    // Acquire: the contents the host wrote before it published this slot.
    reading_ = waiting_.exchange(reading_, std::memory_order_acq_rel) & kSlotBits;
  }
  return slots_[reading_];
}

}  // namespace quintarello
