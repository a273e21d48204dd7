#pragma once
// The host side of LV2, for offline rendering and for tests: finds a plug-in through lilv (by
// bundle path or URI), instantiates it with the features hosts commonly offer (URID map and
// unmap, log, worker, options with bounded block lengths), hands it MIDI as an atom sequence
// at exact frames and runs its worker after each block, so that a render is the same on every
// run. Links lilv; the renderer reaches it only through lv2_backend (loaded at run time).

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lv2/program_names.h"
#include "tools/render/lv2/atom_buffer.h"
#include "tools/render/lv2/lv2_backend.h"
#include "tools/render/lv2/port_layout.h"
#include "tools/render/lv2/work_queue.h"

namespace quintarello::lv2host {

/// URIs to numbers and back, for any thread.
class UridMap {
 public:
  UridMap();
  LV2_URID map(const char* uri);
  const char* unmap(LV2_URID urid);
  LV2_URID_Map* mapFeature() { return &map_; }
  LV2_URID_Unmap* unmapFeature() { return &unmap_; }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, LV2_URID> ids_;
  std::deque<std::string> uris_;  // index urid - 1; a deque keeps the strings in place
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_;
};

/// A lilv world holding one plug-in. `pathOrUri`: a bundle directory (its one plug-in, or its
/// one instrument among several) or a plug-in URI found on the LV2 path (LV2_PATH, else
/// ~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2). Throws std::runtime_error saying what is missing.
class Lv2Plugin {
 public:
  explicit Lv2Plugin(const std::string& pathOrUri);
  ~Lv2Plugin();
  Lv2Plugin(const Lv2Plugin&) = delete;
  Lv2Plugin& operator=(const Lv2Plugin&) = delete;

  std::string name() const;
  std::string uri() const;
  LilvWorld* world() const { return world_; }
  const LilvPlugin* plugin() const { return plugin_; }
  UridMap& urids() { return urids_; }
  /// Its ports and required features, read once for all its instances.
  const PortLayout& layout() const { return layout_; }

 private:
  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  UridMap urids_;
  PortLayout layout_;
};

/// Which features an instance is offered; tests leave some out.
struct HostFeatures {
  bool uridMap = true;
  bool worker = true;
  bool log = true;
  /// Log messages also go to standard error.
  bool echoLog = true;
  /// Atom outputs get buffers, read through atomOutput(). False: one the plug-in marks
  /// connectionOptional is connected to nothing, so that a plug-in that writes to it (our
  /// notify port) skips that work every block; a renderer reads none of them.
  bool atomOutputs = true;
  /// Refuse, before instantiating, a plug-in that needs a feature not offered.
  bool checkRequired = true;
  /// Asked before each job the plug-in schedules; a job it turns down is refused with "no
  /// space", as a busy host's full queue refuses it. Null: every job is taken.
  std::function<bool()> acceptJob;
  /// The same for each response the worker sends back to the audio thread.
  std::function<bool()> acceptResponse;
  /// The worker runs on a thread of its own, as live hosts run it, beside the blocks; its
  /// responses reach the plug-in after the next block's run(). False: after each block on the
  /// calling thread, so that every run is the same.
  bool workerThread = false;
  /// Called with true right before the plug-in's run() and with false once the block's
  /// audio-thread calls (run(), the worker's responses, end_run()) are done, on the thread
  /// that processes: a test counts what the plug-in does on the audio thread in between.
  std::function<void(bool)> audioThreadCalls;
  /// Called with each message the plug-in logs, on the thread that logs it, before it is
  /// kept: a test can hold the plug-in there, as a host whose log waits for a lock does.
  std::function<void(const std::string&)> logged;
};

/// One MIDI message at a frame of the next block: frame, size (1..3), bytes. The type the
/// module's C interface hands over, so that its lists pass through uncopied.
using MidiMessage = QuintarelloLv2Midi;

/// One instance, instantiated on construction and freed (deactivated first if started) on
/// destruction; the plug-in must outlive it. Throws std::runtime_error when the plug-in needs
/// a feature that is not offered, has a port kind this host cannot feed, has no audio output,
/// or declines to instantiate.
class Lv2Instance {
 public:
  static constexpr std::size_t kMaxAudioOutputs = 64;

  Lv2Instance(Lv2Plugin& plugin, double sampleRate, std::int32_t maxBlock,
              const HostFeatures& features = {});
  ~Lv2Instance();
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  std::int32_t outputCount() const { return static_cast<std::int32_t>(audioOutputs_.size()); }
  bool takesMidi() const { return midiInput_ >= 0; }
  /// The values of an integer control input named "program" (0..max), else 0.
  std::int32_t programCount() const { return programCount_; }
  /// Sets the "program" control for the next block.
  void setProgram(std::int32_t program);
  /// Program `program`'s name, from a plug-in that offers our instrument's program names
  /// (lv2/program_names.h); empty otherwise. Not while a block renders.
  std::string programName(std::int32_t program) const;
  /// Sets the control input `symbol`; false when there is none.
  bool setControl(const std::string& symbol, float value);
  /// activate()
  void start();

  /// Runs one block of `frames` (1..maxBlock) with `messages` (frames in order, within the
  /// block) on the MIDI input, writing outputs[0..outputCount()-1]; then runs the worker.
  void process(const MidiMessage* messages, std::size_t count, float** outputs,
               std::int32_t frames);
  /// Adds a patch:Set of `property` to the path `path` to the next block's input.
  void queuePatchSetPath(const std::string& property, const std::string& path);
  /// Adds an arbitrary atom (type URI and body) at frame 0 of the next block's input.
  void queueAtom(LV2_URID type, const void* body, std::uint32_t size);
  /// The atom output ports, and what the plug-in wrote to output `index` in the last block.
  std::size_t atomOutputCount() const { return atomOutputs_.size(); }
  const LV2_Atom* atomOutput(std::size_t index) const {
    return reinterpret_cast<const LV2_Atom*>(atomOutputBuffers_[index].data());
  }

  /// Saves the plug-in's state (and control values) into `directory`/state.ttl; answers the
  /// file's path. Throws std::runtime_error when lilv cannot.
  std::string saveState(const std::string& directory);
  /// Restores a state saved by saveState, with its control values unless `controls` is false
  /// (which lets another thread restore while this one processes).
  void restoreState(const std::string& file, bool controls = true);

  /// With the worker on its own thread: waits until it has done every job scheduled so far
  /// (their responses reach the plug-in in the next block). Otherwise nothing to wait for.
  void settleWorker();

  /// Everything the plug-in logged so far, one message per entry.
  std::vector<std::string> logMessages();
  UridMap& urids() { return plugin_.urids(); }
  LilvInstance* instance() { return instance_; }

  // Feature trampolines; public for the C callbacks only.
  void addLog(LV2_URID type, const char* text);
  LV2_Worker_Status schedule(std::uint32_t size, const void* data);
  LV2_Worker_Status respond(std::uint32_t size, const void* data);

 private:
  struct Control {
    std::string symbol;
    std::uint32_t index;
  };
  void runWorker();
  void deliverResponses();
  void workerLoop();
  void appendEvent(std::int64_t frame, LV2_URID type, const void* body, std::uint32_t size);

  // What each block reads, side by side: with many instances rendering in turn, each cache
  // line a block touches is likely a miss, and these fit in a few.
  LV2_Handle handle_ = nullptr;
  void (*run_)(LV2_Handle, std::uint32_t) = nullptr;
  const LV2_Worker_Interface* worker_ = nullptr;
  AtomBuffer eventInput_;                  // the MIDI input's sequence
  std::size_t eventBytes_ = 0;             // bytes of it in use
  const void* connectedEvents_ = nullptr;  // what the MIDI input is connected to
  int midiInput_ = -1;                     // the atom input MIDI goes to
  LV2_URID midiEventType_ = 0;
  LV2_URID sequenceType_ = 0;
  LV2_URID frameTimeUnit_ = 0;
  LV2_URID chunkType_ = 0;
  bool reportsAudioCalls_ = false;  // offered_.audioThreadCalls is set
  bool workerOnThread_ = false;
  // Messages in the two worker queues (pushed, not yet taken), so that a block with none
  // looks at neither queue.
  std::atomic<std::uint32_t> waiting_{0};
  std::vector<std::uint8_t> pendingAtoms_;  // queued atoms: header + padded body each
  std::vector<std::uint32_t> audioOutputs_;
  std::vector<std::uint32_t> audioInputs_;
  std::vector<std::uint32_t> otherAtomInputs_;
  std::vector<std::vector<std::uint64_t>> emptyInputs_;
  std::vector<AtomBuffer> atomOutputBuffers_;
  std::array<float*, kMaxAudioOutputs> connectedOutputs_{};  // what each audio output is

  Lv2Plugin& plugin_;
  LilvInstance* instance_ = nullptr;
  bool started_ = false;
  std::int32_t maxBlock_;
  std::int32_t programCount_ = 0;
  int programControl_ = -1;

  std::vector<Control> controls_;  // control inputs
  // Their values, which the plug-in reads every block: side by side, in one cache line or few,
  // rather than one in each Control.
  std::vector<float> controlValues_;
  std::vector<std::uint32_t> controlOutputIndexes_;
  std::vector<float> controlOutputs_;  // written by the plug-in, never read
  std::vector<float> silence_;
  std::vector<std::uint32_t> atomOutputs_;
  const QuintarelloLv2ProgramNames* programNames_ = nullptr;

  // Features
  HostFeatures offered_;
  LV2_Log_Log log_{};
  LV2_Worker_Schedule schedule_{};
  std::vector<LV2_Options_Option> options_;
  float optionSampleRate_;
  std::int32_t optionMinBlock_ = 1;
  std::int32_t optionMaxBlock_;
  std::int32_t optionSequenceSize_;
  std::vector<LV2_Feature> features_;
  std::vector<const LV2_Feature*> featureList_;

  std::mutex mutex_;  // the log, which other threads may reach
  std::vector<std::string> log_messages_;
  WorkQueue requests_;
  WorkQueue responses_;
  std::vector<std::uint8_t> response_;  // the response being delivered, its room taken once
  std::thread worker_thread_;
  std::atomic<std::uint64_t> jobsQueued_{0};  // by schedule(), for settleWorker()
  std::atomic<std::uint64_t> jobsDone_{0};    // by the worker thread
};

}  // namespace quintarello::lv2host
