#pragma once
// The soak's reference: the model of the instrument (tests/model), which shares no code with
// the module, reading the same SampleData and driven through an AEffect record of its own
// exactly as the module is.

#include <cstdint>
#include <memory>

#include "vst/aeffect.h"

namespace quintarello::test {

class ReferenceInstrument {
 public:
  /// Reads the SampleData beside this program, as the module reads the one beside itself.
  ReferenceInstrument();
  ~ReferenceInstrument();
  ReferenceInstrument(const ReferenceInstrument&) = delete;
  ReferenceInstrument& operator=(const ReferenceInstrument&) = delete;

  vst::AEffect* effect() const;
  /// Renders `frames` frames into outputs[0] and outputs[1].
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
