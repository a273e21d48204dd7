/*
 * Sets up a FluidSynth synth holding a fixed number of sustained notes and renders it block by
 * block, as a load to compare against. The constructor does all the preparation and reports
 * failure only through error_, so callers must check that before rendering: after some failures
 * there is no synth at all.
 */
#include "fluidsynth_load.h"

#include <fluidsynth.h>

#include <cstdio>

#include "render_load.h"
#include "sound_font_writer.h"

namespace quintarello::bench {

FluidSynthLoad::FluidSynthLoad(bool stereo, int notes, bool linear) {
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  settings_ = new_fluid_settings();
  // A stereo note takes two voices, so 16 notes need a polyphony of 32.
  const int voices = stereo ? 2 * notes : notes;
  fluid_settings_setint(settings_, "synth.polyphony", voices);
  fluid_settings_setint(settings_, "synth.reverb.active", 0);
  fluid_settings_setint(settings_, "synth.chorus.active", 0);
  fluid_settings_setint(settings_, "synth.cpu-cores", 1);
  fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
  fluid_settings_setnum(settings_, "synth.sample-rate", 44100.0);
  synth_ = new_fluid_synth(settings_);
  if (synth_ == nullptr) {
    error_ = "no synth";
    return;
  }
  const std::string path =
      writeTempFile(sustainedSineSoundFont(stereo), stereo ? "quintarello-bench-sine-stereo.sf2"
                                                           : "quintarello-bench-sine-mono.sf2");
  const int font = fluid_synth_sfload(synth_, path.c_str(), 1);
  // Removed before the result is checked, so a failed load leaves no file behind.
  std::remove(path.c_str());
  if (font == FLUID_FAILED) {
    error_ = "sound font not loaded";
    return;
  }
  fluid_synth_program_select(synth_, 0, font, 0, 0);
  if (linear) fluid_synth_set_interp_method(synth_, -1, FLUID_INTERP_LINEAR);
  // Velocities run from 64 to 124 for 16 notes; a 17th would get 128, beyond MIDI's 127.
  for (int i = 0; i < notes; ++i)
    fluid_synth_noteon(synth_, 0, kLoadFirstNote + kLoadNoteStep * i, 64 + 4 * i);
  // Let the attack pass, then make sure every voice is on.
  float left[512], right[512];
  // 4096 frames, about 93 ms at 44100 Hz.
  for (int block = 0; block < 8; ++block) render(left, right, 512);
  if (activeVoices() != voices) {
    error_ = "expected " + std::to_string(voices) + " active voices, FluidSynth has " +
             std::to_string(activeVoices());
  }
}

FluidSynthLoad::~FluidSynthLoad() {
  // The synth goes first, because it was made from the settings and may still use them.
  if (synth_ != nullptr) delete_fluid_synth(synth_);
  if (settings_ != nullptr) delete_fluid_settings(settings_);
}

void FluidSynthLoad::render(float* left, float* right, int frames) {
  fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
}

int FluidSynthLoad::activeVoices() const {
  return fluid_synth_get_active_voice_count(synth_);
}

}  // namespace quintarello::bench
