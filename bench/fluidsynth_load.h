#pragma once
// The same held load through FluidSynth's library, for the side-by-side figures: a synth with
// reverb and chorus off, the sustained sine of sustainedSineSoundFont, and `notes` held notes
// at the pitches and velocities of RenderLoad.

#include <string>

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace quintarello::bench {

class FluidSynthLoad {
 public:
  /// `linear` selects straight-line interpolation (ours) instead of FluidSynth's default
  /// fourth-order one. A stereo sample costs FluidSynth two voices per note.
  FluidSynthLoad(bool stereo, int notes, bool linear);
  ~FluidSynthLoad();
  FluidSynthLoad(const FluidSynthLoad&) = delete;
  FluidSynthLoad& operator=(const FluidSynthLoad&) = delete;

  /// Empty when the synth is ready, otherwise what went wrong.
  const std::string& error() const { return error_; }
  void render(float* left, float* right, int frames);
  int activeVoices() const;

 private:
  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;
  std::string error_;
};

}  // namespace quintarello::bench
