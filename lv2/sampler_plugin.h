#pragma once
// The instrument as an LV2 plug-in: an atom sequence of MIDI (and patch:Set messages naming a
// SampleData directory, patch:Get asking for it) in, two audio outputs, three control inputs
// (volume, pitch-bend range, program), a notify output that tells the host which SampleData
// plays, state (the SampleData path and the program) and a worker that reads sample sets.

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lv2/instrument_set.h"

namespace quintarello::lv2 {

/// Port indexes, as the Turtle description numbers them.
enum Port : std::uint32_t {
  kControlPort = 0,
  kLeftPort = 1,
  kRightPort = 2,
  kVolumePort = 3,
  kBendRangePort = 4,
  kProgramPort = 5,
  kNotifyPort = 6,
  kPortCount = 7,
};

/// The control ports' defaults, as quintarello.ttl declares them.
inline constexpr float kDefaultVolume = 0.5f;
inline constexpr float kDefaultBendRange = 2.0f;
inline constexpr float kDefaultProgram = 0.0f;

/// The longest SampleData path the worker takes (hosts' worker queues are a few kB).
inline constexpr std::size_t kMaxPathBytes = 2048;

/// Frames over which the voices still sounding on a set swapped out fade to silence (6 ms at
/// 44.1 kHz): cut off at once, they would click.
inline constexpr std::uint32_t kSwapFadeFrames = 256;

class SamplerPlugin {
 public:
  /// Null (after saying why through the host's log, else on standard error) when a required
  /// feature is missing. `bundlePath` is the bundle's directory; its SampleData is read here.
  static SamplerPlugin* create(const char* bundlePath, const LV2_Feature* const* features);
  ~SamplerPlugin();

  /// The host's sample rate, as instantiate gives it: an extended set that states its own rate
  /// plays at its pitch at this one (every set swapped in hears it too).
  void setHostRate(double rate);

  void connect(std::uint32_t port, void* data);
  /// Renders `frames` frames, applying each MIDI event of the control port at its frame.
  void run(std::uint32_t frames);

  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle,
                        const LV2_Feature* const* features);
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                           const LV2_Feature* const* features);
  LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                         std::uint32_t size, const void* data);
  LV2_Worker_Status workResponse(std::uint32_t size, const void* data);
  /// Program `program`'s name in the set playing, cut to `size` places with its terminating
  /// zero; false outside 0..128 or without room. Not beside run() (see program_names.h).
  bool programName(std::int32_t program, char* text, std::uint32_t size) const;

 private:
  SamplerPlugin() = default;

  struct Uris {
    LV2_URID atomPath, atomString, atomInt, atomUrid, atomObject, atomBlank, atomSequence,
        atomBeatTime;
    LV2_URID midiEvent, patchSet, patchGet, patchProperty, patchValue;
    LV2_URID sampleData, program;
    LV2_URID logError, logWarning, logNote;
  };

  void log(LV2_URID type, const std::string& text) const;
  /// Reads `directory` (empty: the bundle's own) with `program`; null and a logged reason, with
  /// `consequence` after it, when it cannot be read. Never on the audio thread.
  std::unique_ptr<InstrumentSet> readSet(
      const std::string& directory, std::int32_t program,
      const char* consequence = "; the sample set playing stays");
  /// Playing from now on: `set`; the old one fades out if it still sounds (see fadeOut), and
  /// is freed off the audio thread.
  void swapIn(InstrumentSet* set);
  /// Hands `set` to the worker to be freed, or to the retired list (audio thread).
  void release(InstrumentSet* set);
  /// Adds the next frames of the fading set, fading, to the block's outputs; releases it once
  /// the fade is done.
  void fadeOut(std::uint32_t frames);
  double hostRate_ = 0.0;
  /// Adds `set` to the retired list (audio thread: no lock, no allocation).
  void retire(InstrumentSet* set);
  /// Frees every set of the retired list. Never on the audio thread.
  void freeRetired();
  /// Applies the control ports that moved since the last block.
  void applyControls();
  /// A patch:Set of the SampleData path: handed to the worker.
  void requestPath(const LV2_Atom_Object* object, std::uint32_t bodySize);
  /// Whether a property's value is the URID of the SampleData parameter.
  bool namesSampleData(const LV2_Atom& value) const;
  /// Whether a patch:Get asks for the SampleData path (it names it, or no property at all).
  bool asksForPath(const LV2_Atom_Object* object, std::uint32_t bodySize) const;
  /// Writes a patch:Set of the playing set's SampleData path to the notify port.
  void announcePath();

  Uris uris_{};
  LV2_URID_Map* map_ = nullptr;
  LV2_Log_Log* log_ = nullptr;
  LV2_Worker_Schedule* schedule_ = nullptr;
  std::string bundleData_;  // the SampleData beside the plug-in's library

  // What each block reads comes first, together, away from the fade's buffers: hosts run many
  // instances in turn, and each cache line a block touches is then likely a miss.
  /// A set restore() read, waiting for the next block.
  std::atomic<InstrumentSet*> incoming_{nullptr};
  /// A program restore() asked for while the set stayed (-1: none), for the next block.
  std::atomic<std::int32_t> requestedProgram_{-1};
  const LV2_Atom_Sequence* control_ = nullptr;
  float* left_ = nullptr;
  float* right_ = nullptr;
  const float* volume_ = nullptr;
  const float* bendRange_ = nullptr;
  const float* program_ = nullptr;
  LV2_Atom_Sequence* notify_ = nullptr;
  LV2_Atom_Forge forge_{};
  /// The set changed since the notify port last said which plays.
  bool announce_ = true;
  // The control values last applied. A control acts when it moves from the value it last had;
  // it starts at the default quintarello.ttl gives it, which is what the demo set's program 0
  // sets, so that a host leaving the controls alone hears what the VST 2.4 module plays, and a
  // host restoring other values applies them at the first block.
  float lastVolume_ = kDefaultVolume;
  float lastBendRange_ = kDefaultBendRange;
  float lastProgram_ = kDefaultProgram;

  /// The set being played: touched by run() and workResponse() only (the audio thread).
  std::unique_ptr<InstrumentSet> playing_;
  /// The set swapped out whose voices still sound, fading (audio thread only), and how far.
  InstrumentSet* fading_ = nullptr;
  std::uint32_t fadeDone_ = 0;
  /// The sets swapped out with no worker to free them (none offered, or its queue full), a
  /// list through nextRetired: the audio thread only adds to it; the worker's next free job,
  /// restore() and cleanup take it whole and free it (freeRetired).
  std::atomic<InstrumentSet*> retired_{nullptr};
  /// The program selected last, for save(), which may run beside run().
  std::atomic<std::int32_t> programSelected_{0};

  /// The serial of the set playing, and of the one restore() last handed over (waiting in
  /// incoming_ while it is not null): save() names the directory of one of them.
  std::atomic<std::uint64_t> playingSerial_{0};
  std::atomic<std::uint64_t> restoredSerial_{0};
  /// The directories of the sets read lately (empty: the bundle's own) by their serial, those
  /// that may play now or next: save() takes the one that plays, never one that was read and
  /// then could not be swapped in.
  std::mutex savedMutex_;
  std::uint64_t lastSerial_ = 0;
  std::map<std::uint64_t, std::string> readDirectories_;
  /// The directory of the set that plays, or that restore() handed over for the next block.
  std::string savedDirectory();

  /// The fading set's frames, rendered before they are faded (2 kB: last, out of the way).
  float fadeLeft_[kSwapFadeFrames] = {};
  float fadeRight_[kSwapFadeFrames] = {};
};

}  // namespace quintarello::lv2
