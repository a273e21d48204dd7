#pragma once
// Plays scheduled song parts through plug-in instances block by block and hands the mixed
// stereo result to a sink, ending after the last message plus a tail.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tools/render/gm_effects.h"
#include "tools/render/part_player.h"
#include "tools/render/plugin_host.h"
#include "tools/render/song_schedule.h"

namespace quintarello::render {

/// Output below this level (-90 dBFS) counts as silence for the automatic tail.
inline constexpr float kSilenceLevel = 3.16227766e-5f;
/// The automatic tail ends after this long below kSilenceLevel, in seconds.
inline constexpr std::int64_t kQuietSeconds = 1;
/// The automatic tail never runs longer than this, in seconds (a plug-in may never fall quiet).
inline constexpr std::int64_t kMaxAutoTailSeconds = 60;

/// Whether program changes select programs as a General MIDI player does (see planPrograms).
enum class GeneralMidi {
  /// When the plug-in is our instrument and its program 128 holds a drum kit, as an imported
  /// General MIDI set's does.
  kAuto,
  kOn,
  kOff,
};

/// Receives one part's stem (see RenderSettings::stems) as interleaved stereo frames, in order.
using StemSink =
    std::function<void(std::size_t part, const float* interleaved, std::int64_t frames)>;

/// The instance a part plays on, made earlier with the render's HostSettings and not started
/// (a batch makes its instances once, see batch_runner.h). When the source keeps a share of
/// it, it stays open after the render.
using InstanceSource = std::function<std::shared_ptr<PluginInstance>(const SongPart& part)>;

struct RenderSettings {
  HostSettings host;
  /// Seconds rendered after the last message's frame; negative: the automatic tail (until the
  /// output has stayed below -90 dBFS for a second, which is not written).
  double tailSeconds = -1.0;
  /// Program selected in every instance before it starts; -1 keeps the plug-in's own.
  std::int32_t program = -1;
  /// Program changes become effSetProgram of the part's instance, at their exact frame (the
  /// block is split there), instead of being passed on as MIDI.
  bool programChangesSelect = false;
  /// Only with programChangesSelect.
  GeneralMidi generalMidi = GeneralMidi::kAuto;
  /// Empty: each part gets an instance of its own, made from the module.
  InstanceSource instances;
  /// The parts render in step on the calling thread even with processors to spare, as when
  /// songs of a batch already render side by side on them (the same result either way).
  bool partsInStep = false;
  /// The reverb and chorus that the parts' controllers 91 and 93 feed when program changes
  /// select programs as General MIDI does (see gm_effects.h); never otherwise.
  EffectLevels effects;
  /// When set, gets each part's share of the mix: its sound and its share of the effects
  /// (what its sends feed them), over the same frames as the mix, which the stems sum to.
  StemSink stems;
};

struct RenderResult {
  std::int64_t frames = 0;
  /// Largest absolute sample value written.
  float peak = 0.0f;
  /// The automatic tail hit kMaxAutoTailSeconds.
  bool tailCapped = false;
  /// Program changes naming a program the plug-in does not have (ignored).
  int programChangesIgnored = 0;
  /// False when the plug-in did not say it is an instrument (no effFlagsIsSynth, no
  /// "receiveVstMidiEvent"): it may well play nothing.
  bool saysItIsAnInstrument = true;
  /// Programs of our instrument that the song selects and that hold no key zones, each once
  /// (see PartPlayer::zonelessPrograms), by channel (--program's -1 first), then program.
  std::vector<ProgramChoice> zonelessPrograms;
};

/// Receives the song as interleaved stereo frames, in order.
using AudioSink = std::function<void(const float* interleaved, std::int64_t frames)>;
/// Told the fraction of the song's messages rendered so far, 0..1.
using ProgressSink = std::function<void(double fraction)>;

/// Told that the song has gone to the sink in full and every part has stopped rendering, before
/// the instances close (which takes a while), e.g. to finish the output file meanwhile.
using FinishSink = std::function<void()>;

/// Renders `parts` with one instance of `module` each, mixed by summing. Mono plug-ins feed both
/// channels; outputs beyond two are dropped. Each part renders ahead of the mix on a thread of
/// its own, unless partsShareParameterControllers(parts) or the process may run on one
/// processor only: then every part's blocks render on the calling thread, block by block in
/// part order, so that any state the instances share is fed in the same order on every run.
/// Stops early, throwing std::runtime_error, when `cancel` becomes true; throws also when
/// --program names a program the plug-in lacks. `finished` (which may be empty) is called
/// once, on the calling thread, only when the render has succeeded; what it throws leaves
/// renderSong after the instances have closed.
RenderResult renderSong(const PluginModule& module, const std::vector<SongPart>& parts,
                        const RenderSettings& settings, const AudioSink& sink,
                        const ProgressSink& progress, const std::atomic<bool>* cancel = nullptr,
                        const FinishSink& finished = {});

}  // namespace quintarello::render
