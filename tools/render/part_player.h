#pragma once
// One song part played through its own plug-in instance, block by block.

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/render/general_midi.h"
#include "tools/render/plugin_host.h"
#include "tools/render/song_schedule.h"

namespace quintarello::render {

struct RenderSettings;

/// A program selected on a MIDI channel (0..15; -1 for --program, on every channel).
struct ProgramChoice {
  int channel = -1;
  int program = 0;
  friend bool operator==(const ProgramChoice&, const ProgramChoice&) = default;
};

/// Creates and sets up the instance on construction (effOpen, the sample rate and block size,
/// the starting program (--program, or the drum kit of a General MIDI drum channel),
/// effMainsChanged 1) and closes it on destruction, both on the constructing thread;
/// renderBlock may then run on another thread, one at a time. `part` must outlive the player.
/// Throws std::runtime_error when the instance cannot be created or lacks --program.
class PartPlayer {
 public:
  PartPlayer(const PluginModule& module, const SongPart& part, const RenderSettings& settings);
  /// Plays `part` on `instance`, made earlier with settings.host and not started: the same set-up
  /// from there on. `instance` must not be null; it closes when its last owner lets it go.
  PartPlayer(std::shared_ptr<PluginInstance> instance, const SongPart& part,
             const RenderSettings& settings);

  /// 1 for a mono plug-in, else 2: the outputs renderBlock fills (any beyond two are dropped).
  int channels() const { return instance_->outputCount() > 1 ? 2 : 1; }
  /// Program changes naming a program the plug-in lacks, so far.
  int programChangesIgnored() const { return ignored_; }
  /// Whether the plug-in said it is an instrument (see PluginInstance::saysItIsAnInstrument).
  bool saysItIsAnInstrument() const { return instrument_; }
  /// When the plug-in is our instrument: the programs that --program (channel -1), the drum
  /// channel's kit and the part's program changes select (see planPrograms) and that hold no key
  /// zones, each once, in song order.
  const std::vector<ProgramChoice>& zonelessPrograms() const { return zoneless_; }
  /// Whether program changes select programs as a General MIDI player does (see planPrograms).
  bool generalMidi() const { return generalMidi_; }

  /// Renders frames [start, start + frames) of the part (frames up to the block size) into
  /// left[0..frames) and, for two channels, right[0..frames). Blocks must come in order.
  /// Program changes that select programs take effect on their exact frame.
  void renderBlock(std::int64_t start, std::int32_t frames, float* left, float* right);

 private:
  void processRange(std::int32_t from, std::int32_t to);

  std::shared_ptr<PluginInstance> instance_;
  const SongPart& part_;
  bool selectsPrograms_;
  bool generalMidi_ = false;
  ProgramPlan plan_;
  std::size_t next_ = 0;
  int ignored_ = 0;
  bool instrument_ = true;
  std::vector<ProgramChoice> zoneless_;
  /// Outputs beyond the two that reach the mix still need somewhere to go.
  std::vector<std::vector<float>> unheard_;
  /// Where the plug-in writes the block: left, right, then the unheard outputs.
  std::vector<float*> blockOutputs_;
  std::vector<float*> pointers_;
  std::vector<vst::VstMidiEvent> pending_;
};

}  // namespace quintarello::render
