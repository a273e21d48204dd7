#pragma once
// The host side of LV2, for offline rendering and for tests: finds a plug-in through lilv (by
// bundle path or URI), instantiates it with the features hosts commonly offer (URID map and
// unmap, log, worker, options with bounded block lengths), hands it MIDI as an atom sequence
// at exact frames and runs its worker after each block, so that a render is the same on every
// run. Links lilv; the renderer reaches it only through lv2_backend (loaded at run time).

#include <lilv/lilv.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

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

 private:
  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  UridMap urids_;
};

/// Which features an instance is offered; tests leave some out.
struct HostFeatures {
  bool uridMap = true;
  bool worker = true;
  bool log = true;
  /// Log messages also go to standard error.
  bool echoLog = true;
  /// Refuse, before instantiating, a plug-in that needs a feature not offered.
  bool checkRequired = true;
  /// Asked before each job the plug-in schedules; a job it turns down is refused with "no
  /// space", as a busy host's full queue refuses it. Null: every job is taken.
  std::function<bool()> acceptJob;
};

/// One MIDI message at a frame of the next block.
struct MidiMessage {
  std::int32_t frame;
  std::uint8_t size;  // 1..3
  std::uint8_t bytes[3];
};

/// One instance, instantiated on construction and freed (deactivated first if started) on
/// destruction; the plug-in must outlive it. Throws std::runtime_error when the plug-in needs
/// a feature that is not offered, has a port kind this host cannot feed, has no audio output,
/// or declines to instantiate.
class Lv2Instance {
 public:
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

  /// Saves the plug-in's state (and control values) into `directory`/state.ttl; answers the
  /// file's path. Throws std::runtime_error when lilv cannot.
  std::string saveState(const std::string& directory);
  /// Restores a state saved by saveState, with its control values unless `controls` is false
  /// (which lets another thread restore while this one processes).
  void restoreState(const std::string& file, bool controls = true);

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
    float value;
  };
  /// One job or response in a queue: its size, then its bytes.
  struct Message {
    std::uint32_t size;
    const std::uint8_t* data;
  };
  static void appendMessage(std::vector<std::uint8_t>& queue, std::uint32_t size, const void* data);
  /// The message at `at`, which moves on past it.
  static Message messageAt(const std::vector<std::uint8_t>& queue, std::size_t& at);
  void runWorker();
  void appendEvent(std::int64_t frame, LV2_URID type, const void* body, std::uint32_t size);

  Lv2Plugin& plugin_;
  LilvInstance* instance_ = nullptr;
  bool started_ = false;
  std::int32_t maxBlock_;
  std::int32_t programCount_ = 0;
  int programControl_ = -1;
  LV2_URID midiEventType_ = 0;
  LV2_URID sequenceType_ = 0;
  LV2_URID frameTimeUnit_ = 0;
  LV2_URID chunkType_ = 0;

  std::vector<Control> controls_;  // control inputs, values owned here
  std::vector<std::uint32_t> controlOutputIndexes_;
  std::vector<float> controlOutputs_;  // written by the plug-in, never read
  std::vector<std::uint32_t> audioOutputs_;
  std::vector<std::uint32_t> audioInputs_;
  std::vector<float> silence_;
  int midiInput_ = -1;  // the atom input MIDI goes to
  std::vector<std::uint32_t> otherAtomInputs_;
  std::vector<std::uint32_t> atomOutputs_;
  std::vector<std::uint64_t> eventInput_;  // the MIDI input's sequence, 8-byte aligned
  std::size_t eventBytes_ = 0;             // bytes of it in use
  std::vector<std::vector<std::uint64_t>> emptyInputs_;
  std::vector<std::vector<std::uint64_t>> atomOutputBuffers_;
  std::vector<std::uint8_t> pendingAtoms_;  // queued atoms: header + padded body each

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
  const LV2_Worker_Interface* worker_ = nullptr;

  std::mutex mutex_;  // the log and the worker queue, which other threads may reach
  std::vector<std::string> log_messages_;
  std::vector<std::uint8_t> requests_;  // Messages, one after another
  std::vector<std::uint8_t> responses_;
  std::atomic<bool> pending_{false};  // a request or response waits
  // The queues as runWorker took them; kept, with their capacity, from block to block.
  std::vector<std::uint8_t> takenRequests_;
  std::vector<std::uint8_t> takenResponses_;
};

}  // namespace quintarello::lv2host
