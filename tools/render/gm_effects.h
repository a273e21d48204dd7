#pragma once
// The effects a General MIDI player mixes after its instruments: each channel sends its sound
// to one reverb by controller 91 and to one chorus by controller 93 (values 0..127 taken as
// 0..1, from the frame of the controller on; until then General MIDI's defaults, 40 and 0),
// and their outputs join the mix. Channels with a send of 0 throughout feed nothing, and an
// effect that nothing feeds is not run.

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/render/chorus.h"
#include "tools/render/reverb.h"
#include "tools/render/song_schedule.h"

namespace quintarello::render {

/// Controller 91's value before a channel sends one.
inline constexpr int kDefaultReverbSend = 40;
/// Controller 93's.
inline constexpr int kDefaultChorusSend = 0;

/// Each effect's output is scaled by its level; 0 turns it off.
struct EffectLevels {
  float reverb = 1.0f;
  float chorus = 1.0f;
};

class GeneralMidiEffects {
 public:
  /// `parts` must outlive the effects. With `stems`, each part also gets effects of its own,
  /// fed by its sends alone, for its stem.
  GeneralMidiEffects(const std::vector<SongPart>& parts, EffectLevels levels,
                     std::uint32_t sampleRate, std::int32_t blockSize, bool stems);
  ~GeneralMidiEffects();

  /// False when no part sends to an effect that is on: the mix is the instruments' alone.
  bool active() const { return reverbUsed_ || chorusUsed_; }

  /// The parts' block of `frames` (up to the block size) at song frame `start`, planar:
  /// adds the effects to `mix` (interleaved stereo). Each of `stems` (interleaved stereo, one
  /// for each part, or none) becomes part p's block, plus its effects when made with stems.
  /// Blocks must come in order.
  void addTo(const std::vector<const float*>& left, const std::vector<const float*>& right,
             std::int64_t start, std::int32_t frames, float* mix, const std::vector<float*>& stems);

 private:
  // One part's send to one effect: its level now, and the changes still to come.
  struct Send {
    float level = 0.0f;
    std::vector<std::int64_t> frames;
    std::vector<float> levels;
    std::size_t next = 0;
    bool everOn = false;
  };
  struct Effects;
  /// Adds the part's sound times its send levels over the block to the two send buffers.
  void feed(Send& send, const float* left, const float* right, std::int64_t start,
            std::int32_t frames, float* outLeft, float* outRight) const;
  void run(Effects& effects, std::int32_t frames, float* interleaved) const;

  EffectLevels levels_;
  bool reverbUsed_ = false;
  bool chorusUsed_ = false;
  std::vector<Send> reverbSends_, chorusSends_;
  /// The same sends, followed separately for the stems' effects.
  std::vector<Send> stemReverbSends_, stemChorusSends_;
  std::unique_ptr<Effects> mixEffects_;
  std::vector<std::unique_ptr<Effects>> stemEffects_;
};

}  // namespace quintarello::render
