/*
 * Loads an LV2 plug-in through lilv and runs it block by block, feeding it MIDI and queued atoms
 * and collecting its audio. Lv2Plugin owns the lilv world, the chosen plug-in and its port layout;
 * an Lv2Instance borrows it, offers the host features, connects the ports and holds the memory
 * they point to. After construction comes start(), then process() for each block, which builds the
 * event sequence, runs the plug-in and sees to its worker's jobs. Those jobs run either inside
 * process() or on a thread of their own, with two queues and an atomic count between the sides.
 * Log messages and the URID map are guarded by mutexes, since the plug-in may call back from
 * either thread.
 */
#include "tools/render/lv2/lv2_host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/state/state.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tools/render/lv2/lilv_node.h"

namespace quintarello::lv2host {

namespace {

// The starting size of the event input and of each atom output buffer, also told to the plug-in as
// its sequence size. It has to be a multiple of 8, as the buffers are counted in 8-byte words:
// 65536 bytes are 8192 words.
constexpr std::size_t kSequenceBytes = 65536;
// Each way of the worker's queue: room for several jobs of a few kB in one block (more than
// the hosts that live-play LV2 give), and small enough to come from the heap: at 256 kB each
// of the three buffers was a mapping of its own, made and unmade for every instance.
constexpr std::size_t kWorkQueueBytes = 32 * 1024;
// A "program" control whose maximum reaches this is not taken as a program selector, so the
// highest program accepted is 1023.
constexpr std::int32_t kMaxPrograms = 1024;

// Whether something is at `path` (links followed), and whether it is a directory.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}
bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Rounds up to the next multiple of 8, the alignment of atoms in a sequence: 3 gives 10 & ~7 = 8,
// 8 stays 8 and 0 stays 0.
std::uint32_t padded(std::uint32_t size) {
  return (size + 7u) & ~7u;
}

}  // namespace

// The C callbacks find their way back through `handle`, which is this object's address: the map
// must stay where it was built for as long as a plug-in holds either feature.
UridMap::UridMap() {
  map_.handle = this;
  map_.map = [](LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridMap*>(handle)->map(uri);
  };
  unmap_.handle = this;
  unmap_.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    return static_cast<UridMap*>(handle)->unmap(urid);
  };
}

// An id is the URI's place in uris_ counted from 1, so that 0 stays free to mean "no URID". The
// first URI mapped gets 1, the second 2, and a URI seen before gets its old id again.
LV2_URID UridMap::map(const char* uri) {
  if (uri == nullptr) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = ids_.find(uri);
  if (found != ids_.end()) return found->second;
  uris_.emplace_back(uri);
  const auto id = static_cast<LV2_URID>(uris_.size());
  ids_.emplace(uris_.back(), id);
  return id;
}

// The reverse of map(): id 1 is uris_[0]. Zero and ids never given out yield null.
const char* UridMap::unmap(LV2_URID urid) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (urid == 0 || urid > uris_.size()) return nullptr;
  return uris_[urid - 1].c_str();
}

Lv2Plugin::Lv2Plugin(const std::string& pathOrUri) : world_(lilv_world_new()) {
  if (world_ == nullptr) throw std::runtime_error("lilv could not start");
  // The ending counts even when no such folder exists, so a mistyped bundle path gets the bundle's
  // error below and not a search of the LV2 path for a URI.
  const bool isBundle =
      isDirectory(pathOrUri) ||
      (pathOrUri.size() > 4 && pathOrUri.compare(pathOrUri.size() - 4, 4, ".lv2") == 0);
  try {
    if (isBundle) {
      if (!exists(pathOrUri + "/manifest.ttl")) {
        throw std::runtime_error("not an LV2 bundle: no manifest.ttl in it");
      }
      // lilv knows a plug-in of the bundle by the bundle's absolute URI.
      char* resolved = ::realpath(pathOrUri.c_str(), nullptr);
      if (resolved == nullptr) throw std::runtime_error("the bundle's folder cannot be resolved");
      std::string directory = resolved;
      std::free(resolved);
      // The file URI made from this is compared with each plug-in's bundle URI further down, and a
      // bundle's URI ends in a slash; without it nothing would match. realpath has stripped any
      // slash the caller gave.
      if (directory.back() != '/') directory.push_back('/');
      Node bundle(lilv_new_file_uri(world_, nullptr, directory.c_str()));
      // This bundle alone: what the host reads of a plug-in (its ports, their classes and
      // properties, its features, its type) is in its own description. LV2's core bundle
      // would only add the plug-in class tree, which rendering never asks for, and parsing
      // it costs a start more than the rest of lilv's work; loading every bundle installed
      // would cost several milliseconds and could bring in another copy of the same plug-in.
      lilv_world_load_bundle(world_, bundle.node);
      const LilvPlugins* all = lilv_world_get_all_plugins(world_);
      Node instrument(lilv_new_uri(world_, LV2_CORE__InstrumentPlugin));
      std::vector<const LilvPlugin*> found;
      LILV_FOREACH(plugins, i, all) {
        const LilvPlugin* p = lilv_plugins_get(all, i);
        if (lilv_node_equals(lilv_plugin_get_bundle_uri(p), bundle.node)) found.push_back(p);
      }
      if (found.size() > 1) {
        // Told by the plug-in's own type, which needs no class vocabulary.
        Node type(lilv_new_uri(world_, LILV_NS_RDF "type"));
        std::vector<const LilvPlugin*> instruments;
        for (const LilvPlugin* p : found) {
          if (lilv_world_ask(world_, lilv_plugin_get_uri(p), type.node, instrument.node)) {
            instruments.push_back(p);
          }
        }
        // Among several plug-ins only a single instrument is an unambiguous choice. With none or
        // with two, the error lists the URIs found, so that the user can name one.
        if (instruments.size() != 1) {
          std::string names;
          for (const LilvPlugin* p : found) {
            names += std::string(" ") + lilv_node_as_uri(lilv_plugin_get_uri(p));
          }
          throw std::runtime_error("the bundle holds several plug-ins; name one by URI:" + names);
        }
        found = instruments;
      }
      if (found.empty()) throw std::runtime_error("the bundle describes no LV2 plug-in");
      plugin_ = found.front();
    } else {
      lilv_world_load_all(world_);
      Node uri(lilv_new_uri(world_, pathOrUri.c_str()));
      plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri.node);
      if (plugin_ == nullptr) {
        throw std::runtime_error("no such file, and no LV2 plug-in of that URI on the LV2 path");
      }
    }
    if (!lilv_plugin_verify(plugin_)) {
      throw std::runtime_error("the plug-in's description is incomplete (lilv cannot verify it)");
    }
    // Read once here and kept, so that each instance made from this plug-in shares the same
    // description of its ports and required features.
    layout_ = readPortLayout(world_, plugin_);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the world is freed here. The nodes
    // made in the block above are gone by now, as they must be before their world.
    lilv_world_free(world_);
    throw;
  }
}

Lv2Plugin::~Lv2Plugin() {
  lilv_world_free(world_);
}

std::string Lv2Plugin::name() const {
  // lilv hands over a new node for the name, which has to be freed here; the URI in uri() below
  // belongs to the plug-in and must not be.
  LilvNode* node = lilv_plugin_get_name(plugin_);
  std::string text = node != nullptr ? lilv_node_as_string(node) : "";
  lilv_node_free(node);
  return text;
}

std::string Lv2Plugin::uri() const {
  return lilv_node_as_uri(lilv_plugin_get_uri(plugin_));
}

namespace {

// A message longer than 2047 characters is cut; vsnprintf ends the text with a zero in any case.
void logText(Lv2Instance* instance, LV2_URID type, const char* format, va_list args) {
  char text[2048];
  std::vsnprintf(text, sizeof text, format, args);
  instance->addLog(type, text);
}

int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logText(static_cast<Lv2Instance*>(handle), type, format, args);
  va_end(args);
  return 0;
}

int logVprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
  logText(static_cast<Lv2Instance*>(handle), type, format, args);
  return 0;
}

// The worker's C callbacks: `handle` is the instance, given with the schedule feature or passed to
// work(). The status goes back to the plug-in, which learns from it that a queue was full.
LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                               const void* data) {
  return static_cast<Lv2Instance*>(handle)->schedule(size, data);
}

LV2_Worker_Status respondWork(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                              const void* data) {
  return static_cast<Lv2Instance*>(handle)->respond(size, data);
}

}  // namespace

// The order matters: the feature list must be complete before the plug-in is instantiated, the
// ports are connected after that, and the worker thread starts last. What cannot be hosted is
// refused before the plug-in's own code is instantiated.
Lv2Instance::Lv2Instance(Lv2Plugin& plugin, double sampleRate, std::int32_t maxBlock,
                         const HostFeatures& features)
    : plugin_(plugin),
      maxBlock_(maxBlock),
      offered_(features),
      requests_(kWorkQueueBytes),
      responses_(kWorkQueueBytes) {
  response_.reserve(kWorkQueueBytes);
  UridMap& urids = plugin.urids();
  const LilvPlugin* p = plugin.plugin();

  // The URIDs every block needs, mapped once: the map takes a lock and hashes a string.
  midiEventType_ = urids.map(LV2_MIDI__MidiEvent);
  sequenceType_ = urids.map(LV2_ATOM__Sequence);
  frameTimeUnit_ = urids.map(LV2_ATOM__frameTime);
  chunkType_ = urids.map(LV2_ATOM__Chunk);

  // The options hold pointers to these members, not copies of their values, so they have to be set
  // before the plug-in reads them and live as long as the instance.
  optionSampleRate_ = static_cast<float>(sampleRate);
  optionMaxBlock_ = maxBlock;
  optionSequenceSize_ = static_cast<std::int32_t>(kSequenceBytes);
  const LV2_URID atomInt = urids.map(LV2_ATOM__Int);
  // The list ends with an entry of zeros, as LV2 has it. The nominal block length is given as the
  // maximum.
  options_ = {
      {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t),
       atomInt, &optionMinBlock_},
      {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
       atomInt, &optionMaxBlock_},
      {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t),
       atomInt, &optionMaxBlock_},
      {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(std::int32_t),
       atomInt, &optionSequenceSize_},
      {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate), sizeof(float),
       urids.map(LV2_ATOM__Float), &optionSampleRate_},
      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
  };
  log_.handle = this;
  log_.printf = &logPrintf;
  log_.vprintf = &logVprintf;
  schedule_.handle = this;
  schedule_.schedule_work = &scheduleWork;

  if (features.uridMap) {
    features_.push_back({LV2_URID__map, urids.mapFeature()});
    features_.push_back({LV2_URID__unmap, urids.unmapFeature()});
  }
  if (features.log) features_.push_back({LV2_LOG__log, &log_});
  if (features.worker) features_.push_back({LV2_WORKER__schedule, &schedule_});
  features_.push_back({LV2_OPTIONS__options, options_.data()});
  features_.push_back({LV2_BUF_SIZE__boundedBlockLength, nullptr});
  // The pointers are taken only when features_ has its last entry: a later push could move the
  // entries and leave them dangling. The null that follows ends the list for the plug-in.
  for (const LV2_Feature& f : features_) featureList_.push_back(&f);
  featureList_.push_back(nullptr);

  const PortLayout& layout = plugin.layout();
  if (features.checkRequired) {
    std::string missing;
    for (const std::string& uri : layout.requiredFeatures) {
      // hardRTCapable describes the plug-in and asks nothing of the host, so it counts as offered
      // although it is not in the list.
      bool offered = uri == LV2_CORE__hardRTCapable;
      for (const LV2_Feature& f : features_) offered = offered || uri == f.URI;
      if (!offered) missing += (missing.empty() ? "" : ", ") + uri;
    }
    if (!missing.empty())
      throw std::runtime_error("the plug-in needs host features not offered: " + missing);
  }

  // A port without a buffer. These are gathered first and judged after the loop: an optional one
  // is later connected to null, as LV2 allows, and a mandatory one makes the construction fail.
  struct Unconnected {
    std::uint32_t index;
    bool optional;
    std::string symbol;
  };
  std::vector<Unconnected> unknown;
  for (const PortInfo& port : layout.ports) {
    const std::uint32_t index = port.index;
    switch (port.kind) {
      case PortKind::kAudioInput:
        audioInputs_.push_back(index);
        break;
      case PortKind::kAudioOutput:
        audioOutputs_.push_back(index);
        break;
      case PortKind::kControlInput: {
        float value = port.defaultValue;
        // lilv gives NaN for a value the description leaves out: the minimum then stands in for a
        // missing default, and 0 for a missing minimum.
        if (std::isnan(value)) value = std::isnan(port.minimum) ? 0.0f : port.minimum;
        controls_.push_back({port.symbol, index});
        controlValues_.push_back(value);
        // Only a whole-number control counting from 0 can select programs. With a maximum of 127,
        // programCount_ becomes 128; a maximum of 1024 fails the test, and the port stays an
        // ordinary control.
        if (port.symbol == "program" && port.integer && port.minimum == 0.0f &&
            port.maximum >= 0.0f && port.maximum < kMaxPrograms) {
          programControl_ = static_cast<int>(controls_.size() - 1);
          programCount_ = static_cast<std::int32_t>(port.maximum) + 1;
        }
        break;
      }
      case PortKind::kControlOutput:
        controlOutputIndexes_.push_back(index);
        break;
      case PortKind::kAtomInput:
        // The first atom input that takes MIDI gets the events. Any further one, MIDI or not, is
        // fed an empty sequence in each block.
        if (midiInput_ < 0 && port.midi) {
          midiInput_ = static_cast<int>(index);
        } else {
          otherAtomInputs_.push_back(index);
        }
        break;
      case PortKind::kAtomOutput:
        // A mandatory atom output gets a buffer even when the host asked for none, since the
        // plug-in may write to it unconditionally.
        if (features.atomOutputs || !port.optional) {
          atomOutputs_.push_back(index);
        } else {
          unknown.push_back({index, true, port.symbol});
        }
        break;
      case PortKind::kOther:
        unknown.push_back({index, port.optional, port.symbol});
        break;
    }
  }
  for (const Unconnected& port : unknown) {
    if (!port.optional) {
      throw std::runtime_error("the plug-in's port " + port.symbol +
                               " is of a kind this host cannot feed");
    }
  }
  if (audioOutputs_.empty()) throw std::runtime_error("the plug-in has no audio output");
  if (audioOutputs_.size() > kMaxAudioOutputs)
    throw std::runtime_error("the plug-in has more than 64 audio outputs");

  instance_ = lilv_plugin_instantiate(p, sampleRate, featureList_.data());
  if (instance_ == nullptr) throw std::runtime_error("the plug-in declined to instantiate");
  // The handle and the run function are kept, so that a block calls the plug-in without going
  // through lilv's structures.
  handle_ = lilv_instance_get_handle(instance_);
  run_ = instance_->lv2_descriptor->run;
  reportsAudioCalls_ = static_cast<bool>(offered_.audioThreadCalls);

  // The ports point straight at the elements of controlValues_, so from here on it must not grow
  // or be reassigned. In return, setControl() and setProgram() need only write a value for the
  // next run to see it.
  for (std::size_t i = 0; i < controls_.size(); ++i)
    lilv_instance_connect_port(instance_, controls_[i].index, &controlValues_[i]);
  // Sized before the loop takes the addresses of its elements.
  controlOutputs_.assign(controlOutputIndexes_.size(), 0.0f);
  for (std::size_t i = 0; i < controlOutputIndexes_.size(); ++i) {
    lilv_instance_connect_port(instance_, controlOutputIndexes_[i], &controlOutputs_[i]);
  }
  // One buffer of maxBlock samples serves all the audio inputs, so a block may not be longer than
  // maxBlock.
  silence_.assign(static_cast<std::size_t>(maxBlock), 0.0f);
  for (std::uint32_t index : audioInputs_)
    lilv_instance_connect_port(instance_, index, silence_.data());
  for (const Unconnected& port : unknown)
    lilv_instance_connect_port(instance_, port.index, nullptr);
  // Left unwritten: a page of them is touched only once a block uses it, so that an instance
  // costs its start no page faults beyond what the plug-in sends and gets.
  eventInput_.reset(kSequenceBytes / 8);
  // Four words are 32 bytes, more than the 16 that the header of an empty sequence takes.
  // process() writes that header.
  emptyInputs_.assign(otherAtomInputs_.size(), std::vector<std::uint64_t>(4, 0));
  atomOutputBuffers_.resize(atomOutputs_.size());
  for (AtomBuffer& buffer : atomOutputBuffers_) buffer.reset(kSequenceBytes / 8);
  for (std::size_t i = 0; i < otherAtomInputs_.size(); ++i)
    lilv_instance_connect_port(instance_, otherAtomInputs_[i], emptyInputs_[i].data());
  // Unlike the MIDI input, these buffers stay where they are, so connecting them once is enough.
  for (std::size_t i = 0; i < atomOutputs_.size(); ++i)
    lilv_instance_connect_port(instance_, atomOutputs_[i], atomOutputBuffers_[i].data());
  worker_ = static_cast<const LV2_Worker_Interface*>(
      lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
  programNames_ = static_cast<const QuintarelloLv2ProgramNames*>(
      lilv_instance_get_extension_data(instance_, QUINTARELLO_LV2_PROGRAM_NAMES));
  // Last of all, as the thread uses instance_ and worker_ from its first job on. Without a work
  // function there is nothing to run and no thread is made.
  if (offered_.workerThread && worker_ != nullptr && worker_->work != nullptr) {
    worker_thread_ = std::thread([this] { workerLoop(); });
    workerOnThread_ = true;
  }
}

Lv2Instance::~Lv2Instance() {
  if (instance_ == nullptr) return;
  // Closing the queue wakes the thread from waitPop() and ends its loop. It must be joined before
  // the instance is freed, as a job may still be inside the plug-in.
  if (worker_thread_.joinable()) {
    requests_.close();
    worker_thread_.join();
  }
  // LV2 pairs deactivate with activate, so an instance that was never started is only freed.
  if (started_) lilv_instance_deactivate(instance_);
  lilv_instance_free(instance_);
}

// Takes effect with the next run, which reads the value through the connected port. Without a
// program control it does nothing.
void Lv2Instance::setProgram(std::int32_t program) {
  if (programControl_ >= 0)
    controlValues_[static_cast<std::size_t>(programControl_)] = static_cast<float>(program);
}

std::string Lv2Instance::programName(std::int32_t program) const {
  if (programNames_ == nullptr || programNames_->name == nullptr) return {};
  char text[256];
  // A result of 0 means that the plug-in has no name for this program. The zero set below ends the
  // text even if the plug-in filled the whole buffer.
  if (programNames_->name(handle_, program, text, sizeof text) == 0) return {};
  text[sizeof text - 1] = '\0';
  return text;
}

bool Lv2Instance::setControl(const std::string& symbol, float value) {
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].symbol == symbol) {
      controlValues_[i] = value;
      return true;
    }
  }
  return false;
}

// To be called once, before the first process(); started_ tells the destructor to deactivate.
void Lv2Instance::start() {
  lilv_instance_activate(instance_);
  started_ = true;
}

// Adds one event at eventBytes_, which process() has set past the sequence header. A 3-byte MIDI
// message takes 16 bytes of event header and 8 of padded body: the first one moves eventBytes_
// from 16 to 40.
void Lv2Instance::appendEvent(std::int64_t frame, LV2_URID type, const void* body,
                              std::uint32_t size) {
  const std::size_t need = eventBytes_ + sizeof(LV2_Atom_Event) + padded(size);
  // Growing to twice the need keeps a busy block from growing again at each event. The buffer
  // moves, so pointers into it are stale afterwards: `base` is taken below this line, and
  // process() connects the port again.
  if (need > eventInput_.size() * 8) eventInput_.grow((need * 2 + 7) / 8, eventBytes_);
  auto* base = reinterpret_cast<std::uint8_t*>(eventInput_.data());
  LV2_Atom_Event event{};
  event.time.frames = frame;
  event.body.size = size;
  event.body.type = type;
  std::memcpy(base + eventBytes_, &event, sizeof event);
  std::memcpy(base + eventBytes_ + sizeof event, body, size);
  // The buffer comes unwritten, so the padding is cleared; otherwise the plug-in would be handed
  // leftover bytes.
  std::memset(base + eventBytes_ + sizeof event + size, 0, padded(size) - size);
  eventBytes_ = need;
}

// Keeps the atom, header and padded body, in a flat byte list until the next process(), which
// walks it by the same sizes. A body of 5 bytes takes 8 + 8 = 16.
void Lv2Instance::queueAtom(LV2_URID type, const void* body, std::uint32_t size) {
  const std::size_t at = pendingAtoms_.size();
  pendingAtoms_.resize(at + sizeof(LV2_Atom) + padded(size), 0);
  const LV2_Atom header{size, type};
  std::memcpy(pendingAtoms_.data() + at, &header, sizeof header);
  std::memcpy(pendingAtoms_.data() + at + sizeof header, body, size);
}

// Builds the body of a patch:Set object with two properties, the property's URID and the path. For
// the path "/a" that is 8 bytes of object head, 16 + 8 for the URID and 16 + 8 for the path: 56 in
// all.
void Lv2Instance::queuePatchSetPath(const std::string& property, const std::string& path) {
  UridMap& u = urids();
  std::vector<std::uint8_t> body(sizeof(LV2_Atom_Object_Body));
  const LV2_Atom_Object_Body head{0, u.map(LV2_PATCH__Set)};
  std::memcpy(body.data(), &head, sizeof head);
  auto addProperty = [&](LV2_URID key, LV2_URID type, const void* value, std::uint32_t size) {
    const std::size_t at = body.size();
    body.resize(at + sizeof(LV2_Atom_Property_Body) + padded(size), 0);
    LV2_Atom_Property_Body property{};
    property.key = key;
    property.value.size = size;
    property.value.type = type;
    std::memcpy(body.data() + at, &property, sizeof property);
    std::memcpy(body.data() + at + sizeof property, value, size);
  };
  const LV2_URID key = u.map(property.c_str());
  addProperty(u.map(LV2_PATCH__property), u.map(LV2_ATOM__URID), &key, sizeof key);
  // The size counts the closing zero, which belongs to an atom string: "/a" has size 3.
  addProperty(u.map(LV2_PATCH__value), u.map(LV2_ATOM__Path), path.c_str(),
              static_cast<std::uint32_t>(path.size() + 1));
  queueAtom(u.map(LV2_ATOM__Object), body.data(), static_cast<std::uint32_t>(body.size()));
}

void Lv2Instance::process(const MidiMessage* messages, std::size_t count, float** outputs,
                          std::int32_t frames) {
  // Events start behind the sequence header, which is written only after the last one: its size is
  // not known before, and the buffer may still move.
  eventBytes_ = sizeof(LV2_Atom_Sequence);
  for (std::size_t at = 0; at < pendingAtoms_.size();) {
    LV2_Atom header;
    std::memcpy(&header, pendingAtoms_.data() + at, sizeof header);
    // Queued atoms go in at frame 0, ahead of the MIDI, because a sequence must be in order of
    // time. The messages are appended as given, so the caller has to pass them sorted by frame.
    appendEvent(0, header.type, pendingAtoms_.data() + at + sizeof header, header.size);
    at += sizeof header + padded(header.size);
  }
  pendingAtoms_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t size = std::min<std::uint8_t>(messages[i].size, 3);
    appendEvent(messages[i].frame, midiEventType_, messages[i].bytes, size);
  }
  auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(eventInput_.data());
  sequence->atom.type = sequenceType_;
  // An atom's size leaves out its own 8-byte header: with one MIDI message, eventBytes_ is 40 and
  // the size 32.
  sequence->atom.size = static_cast<std::uint32_t>(eventBytes_ - sizeof(LV2_Atom));
  sequence->body.unit = frameTimeUnit_;
  sequence->body.pad = 0;
  // A port is connected again only when its buffer moved (LV2 keeps a connection until the
  // next connect_port): most blocks reconnect nothing.
  if (midiInput_ >= 0 && connectedEvents_ != eventInput_.data()) {
    connectedEvents_ = eventInput_.data();
    lilv_instance_connect_port(instance_, static_cast<std::uint32_t>(midiInput_),
                               eventInput_.data());
  }
  for (std::size_t i = 0; i < otherAtomInputs_.size(); ++i) {
    auto* empty = reinterpret_cast<LV2_Atom_Sequence*>(emptyInputs_[i].data());
    empty->atom.type = sequenceType_;
    // The size of the body alone, its unit and pad, which is how a sequence without events looks.
    empty->atom.size = sizeof(LV2_Atom_Sequence_Body);
    empty->body = {0, 0};
  }
  // Before a run an output atom tells the plug-in how much room it has, 65536 - 8 = 65528 bytes
  // here. The plug-in overwrites type and size with what it sends, so both must be set again for
  // each block.
  for (std::size_t i = 0; i < atomOutputs_.size(); ++i) {
    auto* out = reinterpret_cast<LV2_Atom*>(atomOutputBuffers_[i].data());
    out->type = chunkType_;
    out->size = static_cast<std::uint32_t>(atomOutputBuffers_[i].size() * 8 - sizeof(LV2_Atom));
  }
  for (std::size_t c = 0; c < audioOutputs_.size(); ++c) {
    // A caller that passes the same buffers each time costs no connect_port call here.
    if (connectedOutputs_[c] == outputs[c]) continue;
    connectedOutputs_[c] = outputs[c];
    lilv_instance_connect_port(instance_, audioOutputs_[c], outputs[c]);
  }
  // Cleared for each block, as a plug-in may use an input's memory for its output and leave sound
  // in it.
  if (!audioInputs_.empty()) std::fill(silence_.begin(), silence_.end(), 0.0f);
  if (reportsAudioCalls_) offered_.audioThreadCalls(true);
  run_(handle_, static_cast<std::uint32_t>(frames));
  if (workerOnThread_) {
    // As live hosts do: what the worker answered so far, then the end of the run.
    deliverResponses();
    if (worker_->end_run != nullptr) worker_->end_run(handle_);
    if (reportsAudioCalls_) offered_.audioThreadCalls(false);
    return;
  }
  if (reportsAudioCalls_) offered_.audioThreadCalls(false);
  // Without a thread the jobs are done here, before process() returns, so their answers do not
  // depend on timing. This is outside the span reported as audio calls.
  runWorker();
}

void Lv2Instance::deliverResponses() {
  // waiting_ counts jobs and answers together: zero means that there is surely no answer, and
  // anything else only that it is worth looking.
  if (waiting_.load(std::memory_order_acquire) == 0) return;
  LV2_Handle handle = handle_;
  while (responses_.pop(response_)) {
    waiting_.fetch_sub(1, std::memory_order_relaxed);
    if (worker_->work_response != nullptr) {
      worker_->work_response(handle, static_cast<std::uint32_t>(response_.size()),
                             response_.data());
    }
  }
}

// Runs on the worker's thread. waitPop() blocks until a job comes and returns false once the
// destructor has closed the queue.
void Lv2Instance::workerLoop() {
  LV2_Handle handle = lilv_instance_get_handle(instance_);
  std::vector<std::uint8_t> request;
  request.reserve(requests_.capacity());
  while (requests_.waitPop(request)) {
    waiting_.fetch_sub(1, std::memory_order_relaxed);
    worker_->work(handle, &respondWork, this, static_cast<std::uint32_t>(request.size()),
                  request.data());
    // Counted only after work() has returned, so that by the time settleWorker() sees it the job's
    // answers are in the queue.
    jobsDone_.fetch_add(1);
  }
}

// Waits until the thread has done the jobs queued so far. It does not deliver their answers: the
// next process() does. The test is "less than" because a quick job can be counted as done before
// schedule() has counted it as queued.
void Lv2Instance::settleWorker() {
  if (!worker_thread_.joinable()) return;
  while (jobsDone_.load() < jobsQueued_.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The worker without a thread: rounds of jobs, then their answers, until a round finds neither. An
// answer may schedule a new job, which the next round does.
void Lv2Instance::runWorker() {
  if (worker_ == nullptr || worker_->work == nullptr) return;
  LV2_Handle handle = handle_;
  // The usual block has no jobs; the plug-in still gets its end_run, which follows each run.
  if (waiting_.load(std::memory_order_relaxed) == 0) {
    if (worker_->end_run != nullptr) worker_->end_run(handle);
    return;
  }
  std::vector<std::uint8_t> request;
  // Work that schedules more work is done in the same pass, up to a bound.
  for (int round = 0; round < 64; ++round) {
    bool worked = false;
    // Only the requests there at the start of the round: the jobs they schedule wait for
    // the next one.
    std::vector<std::vector<std::uint8_t>> requests;
    while (requests_.pop(request)) {
      waiting_.fetch_sub(1, std::memory_order_relaxed);
      // Copied out, as `request` is filled anew by the next pop.
      requests.push_back(request);
    }
    for (const auto& job : requests) {
      worked = true;
      worker_->work(handle, &respondWork, this, static_cast<std::uint32_t>(job.size()), job.data());
    }
    std::vector<std::vector<std::uint8_t>> responses;
    while (responses_.pop(response_)) {
      waiting_.fetch_sub(1, std::memory_order_relaxed);
      responses.push_back(response_);
    }
    // Nothing was done and nothing answered, so no later round could find anything either.
    if (!worked && responses.empty()) break;
    for (const auto& response : responses) {
      if (worker_->work_response != nullptr) {
        worker_->work_response(handle, static_cast<std::uint32_t>(response.size()),
                               response.data());
      }
    }
  }
  if (worker_->end_run != nullptr) worker_->end_run(handle);
}

// Called by the plug-in to hand over a job. A refusal by acceptJob comes before the counting, so
// it leaves no trace in waiting_ or jobsQueued_.
LV2_Worker_Status Lv2Instance::schedule(std::uint32_t size, const void* data) {
  if (offered_.acceptJob && !offered_.acceptJob()) return LV2_WORKER_ERR_NO_SPACE;
  // Counted before it is pushed, so that the count never says less than the queues hold.
  waiting_.fetch_add(1, std::memory_order_release);
  if (!requests_.push(size, data)) {
    // Takes back the count made above; left in, it would keep later blocks from ever seeing the
    // queues as empty.
    waiting_.fetch_sub(1, std::memory_order_relaxed);
    return LV2_WORKER_ERR_NO_SPACE;
  }
  jobsQueued_.fetch_add(1);
  return LV2_WORKER_SUCCESS;
}

// The same order as in schedule(), for an answer from work(): counted first, then pushed, and the
// count taken back when the queue has no room.
LV2_Worker_Status Lv2Instance::respond(std::uint32_t size, const void* data) {
  if (offered_.acceptResponse && !offered_.acceptResponse()) return LV2_WORKER_ERR_NO_SPACE;
  waiting_.fetch_add(1, std::memory_order_release);
  if (responses_.push(size, data)) return LV2_WORKER_SUCCESS;
  waiting_.fetch_sub(1, std::memory_order_relaxed);
  return LV2_WORKER_ERR_NO_SPACE;
}

void Lv2Instance::addLog(LV2_URID type, const char* text) {
  std::string message(text);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  if (offered_.logged) offered_.logged(message);
  const char* kind = urids().unmap(type);
  if (offered_.echoLog) {
    // The kind of message is the part of its type's URI after the '#', such as "Error" or
    // "Warning"; an unknown type prints as "log".
    const char* hash = kind != nullptr ? std::strrchr(kind, '#') : nullptr;
    std::fprintf(stderr, "%s: %s\n", hash != nullptr ? hash + 1 : "log", message.c_str());
  }
  // The audio side and the worker's thread may both log, and logMessages() may read at the same
  // time.
  std::lock_guard<std::mutex> lock(mutex_);
  log_messages_.push_back(std::move(message));
}

std::vector<std::string> Lv2Instance::logMessages() {
  // Returns a copy made under the lock, so the caller can read it while the plug-in goes on
  // logging.
  std::lock_guard<std::mutex> lock(mutex_);
  return log_messages_;
}

std::string Lv2Instance::saveState(const std::string& directory) {
  UridMap& u = urids();
  std::vector<std::pair<std::string, float>> values;
  // A copy of the controls that lives until the end of this method, as lilv gets pointers into it
  // through `get`.
  for (std::size_t i = 0; i < controls_.size(); ++i)
    values.emplace_back(controls_[i].symbol, controlValues_[i]);
  struct Context {
    std::vector<std::pair<std::string, float>>* values;
    LV2_URID floatType;
  } context{&values, u.map(LV2_ATOM__Float)};
  auto get = [](const char* symbol, void* data, std::uint32_t* size,
                std::uint32_t* type) -> const void* {
    auto* c = static_cast<Context*>(data);
    for (auto& [name, value] : *c->values) {
      if (name == symbol) {
        *size = sizeof(float);
        *type = c->floatType;
        return &value;
      }
    }
    *size = 0;
    *type = 0;
    // A symbol that is no control input gets null with size and type 0, so no value is saved for
    // it.
    return nullptr;
  };
  LilvState* state = lilv_state_new_from_instance(
      plugin_.plugin(), instance_, u.mapFeature(), nullptr, directory.c_str(), directory.c_str(),
      directory.c_str(), get, &context, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
      featureList_.data());
  if (state == nullptr) throw std::runtime_error("lilv could not take the plug-in's state");
  const int failed = lilv_state_save(plugin_.world(), u.mapFeature(), u.unmapFeature(), state,
                                     nullptr, directory.c_str(), "state.ttl");
  // Freed before the result is looked at, so the throw below leaks nothing.
  lilv_state_free(state);
  if (failed != 0) throw std::runtime_error("lilv could not write the state into " + directory);
  // A slash goes in only where one is needed: "out" and "out/" both give "out/state.ttl", and an
  // empty directory gives "state.ttl".
  return directory + (directory.empty() || directory.back() == '/' ? "" : "/") + "state.ttl";
}

// Hands the saved state back to the plug-in and, when `controls` is set, the saved port values to
// the controls, which the next run then reads.
void Lv2Instance::restoreState(const std::string& file, bool controls) {
  UridMap& u = urids();
  LilvState* state =
      lilv_state_new_from_file(plugin_.world(), u.mapFeature(), nullptr, file.c_str());
  if (state == nullptr) throw std::runtime_error("lilv could not read the state " + file);
  struct Context {
    Lv2Instance* self;
    LV2_URID floatType, doubleType, intType;
  } context{this, u.map(LV2_ATOM__Float), u.map(LV2_ATOM__Double), u.map(LV2_ATOM__Int)};
  // Control values are floats here, so a saved double or int is converted. Both type and size must
  // fit; a value of another kind leaves its control as it was.
  auto set = [](const char* symbol, void* data, const void* value, std::uint32_t size,
                std::uint32_t type) {
    auto* c = static_cast<Context*>(data);
    float number = 0.0f;
    if (type == c->floatType && size == sizeof(float)) {
      std::memcpy(&number, value, sizeof number);
    } else if (type == c->doubleType && size == sizeof(double)) {
      double d;
      std::memcpy(&d, value, sizeof d);
      number = static_cast<float>(d);
    } else if (type == c->intType && size == sizeof(std::int32_t)) {
      std::int32_t i;
      std::memcpy(&i, value, sizeof i);
      number = static_cast<float>(i);
    } else {
      return;
    }
    c->self->setControl(symbol, number);
  };
  // A null setter makes lilv restore the plug-in's own state and skip the port values. The plus
  // turns the lambda into a function pointer, which gives both branches one type.
  lilv_state_restore(state, instance_, controls ? +set : nullptr, &context, 0, featureList_.data());
  lilv_state_free(state);
}

}  // namespace quintarello::lv2host
