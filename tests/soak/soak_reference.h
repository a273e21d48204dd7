#pragma once
// The soak's reference: an instrument made in this process from the same sources as the
// module and driven through its own AEffect record exactly as the module is, but whose audio
// comes from the plain reference loop of the engine tests instead of the engine's renderer.
// This is the one file of the soak that knows the instrument's insides.

#include <cstdint>
#include <memory>

#include "vst/aeffect.h"

namespace quintarello::test {

class ReferenceInstrument {
 public:
  /// Reads the SampleData beside this program, as the module reads the one beside itself.
  explicit ReferenceInstrument(vst::AudioMasterCallback host);
  ~ReferenceInstrument();
  ReferenceInstrument(const ReferenceInstrument&) = delete;
  ReferenceInstrument& operator=(const ReferenceInstrument&) = delete;

  /// Null when the instrument could not be made.
  vst::AEffect* effect() const;
  /// Renders `frames` frames into outputs[0] and outputs[1] with the reference loop.
  void render(float** outputs, std::int32_t frames);
  /// Voices that hold a note or are releasing one.
  int openVoices() const;
  /// Voices that hold a note (not releasing).
  int heldVoices() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace quintarello::test
