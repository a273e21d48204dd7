/*
 * Connects a C host's LV2 calls to a sample-playing engine whose whole instrument can be replaced
 * while it sounds. A set is read from disk off the audio thread, by create(), restore() or work(),
 * and reaches run() either through the atomic incoming_ or as a worker response; both ways end in
 * swapIn(). The set replaced fades out over the next blocks, then goes back to the worker, or to a
 * lock-free list, to be deleted. Within a block the order matters: a waiting set is swapped in
 * first, then controls, patch messages, the notify port and audio follow. Serial numbers tie each
 * set read to the directory it came from, so that save() can name the right one from another
 * thread.
 */
#include "lv2/sampler_plugin.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "base/bend_range.h"
#include "lv2/atom_midi_source.h"
#include "lv2/uris.h"
#include "platform/module_path.h"

namespace quintarello::lv2 {

namespace {

// Worker messages. The host copies them into its own queue, so they are plain bytes.
enum class Job : std::uint32_t { kLoad = 1, kFree = 2, kPathTooLong = 3 };

// Sent by requestPath() as this header followed by the path's bytes: a path of 4 bytes makes a
// 16-byte message, and work() refuses one whose pathBytes differs from the size less the 12-byte
// header.
struct LoadRequest {
  Job job;
  std::int32_t program;
  std::uint32_t pathBytes;  // the path follows, without a terminating zero
};

// Carries ownership of the set: once the host has accepted the job, work() deletes it and the
// audio thread must not touch it again.
struct FreeRequest {
  Job job;
  InstrumentSet* set;
};

// Only the pointer travels back to the audio thread; the set itself stays where the worker built
// it, and workResponse() takes it over.
struct LoadResponse {
  InstrumentSet* set;
};

const void* featureData(const LV2_Feature* const* features, const char* uri) {
  if (features == nullptr) return nullptr;
  // The array ends at a null pointer, and the first entry with the URI wins. A caller cannot tell
  // an absent feature from one whose data is null, and needs no distinction: both mean it is not
  // usable.
  for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
    if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
  }
  return nullptr;
}

// The program a control value names: 0..128 taken toward zero; NaN names none (-1).
std::int32_t programFromControl(float value) {
  // NaN and out-of-range values are settled before the cast, whose result is undefined for a float
  // that does not fit. So 3.9 gives 3, -2 gives 0 and 200 gives 128.
  if (std::isnan(value)) return -1;
  if (value <= 0.0f) return 0;
  if (value >= static_cast<float>(kProgramCount - 1)) return kProgramCount - 1;
  return static_cast<std::int32_t>(value);
}

// Calls `visit(const LV2_Atom_Property_Body&)` for each property of `object`, whose body is
// `bodySize` bytes, in order; false (after those before it) at the first one that does not lie
// wholly inside the body.
template <typename Visit>
bool forEachProperty(const LV2_Atom_Object& object, std::uint32_t bodySize, Visit visit) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(&object.body);
  std::uint32_t offset = sizeof(LV2_Atom_Object_Body);
  // The first test keeps the unsigned subtraction from wrapping: padding after the last value can
  // put offset a few bytes past bodySize. With one 4-byte value in a body of 28 bytes, offset goes
  // from 8 to 32 and the loop ends normally.
  while (offset <= bodySize && bodySize - offset >= sizeof(LV2_Atom_Property_Body)) {
    const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(base + offset);
    // The value's size comes from the message, so it is held against what remains after the
    // property's own header before visit() may read the value.
    if (property->value.size > bodySize - offset - sizeof(LV2_Atom_Property_Body)) return false;
    visit(*property);
    // Properties start on 8-byte boundaries, so the step uses the padded size: a 4-byte value
    // takes 8.
    offset += static_cast<std::uint32_t>(sizeof(LV2_Atom_Property_Body)) +
              lv2_atom_pad_size(property->value.size);
  }
  return true;
}

// A control that differs from the value last applied (bit for bit: NaN never settles).
bool moved(float now, float last) {
  // Comparing bits makes a NaN equal to the same NaN, so it is applied once and not at each block,
  // as != would have it. In return 0.0 and -0.0 count as different, which costs one needless
  // update.
  return std::memcmp(&now, &last, sizeof now) != 0;
}

}  // namespace

// Everything the set's reader relies on is filled in first: the log and the URIDs its messages
// use, then bundleData_, which readSet() takes for an empty directory.
SamplerPlugin* SamplerPlugin::create(const char* bundlePath, const LV2_Feature* const* features) {
  auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(featureData(features, LV2_URID__map)));
  auto* log = static_cast<LV2_Log_Log*>(const_cast<void*>(featureData(features, LV2_LOG__log)));
  if (map == nullptr || map->map == nullptr) {
    // The host's log names its message types by URID, so without a map it cannot be used.
    std::fputs("Quintarello: the host offers no URID map (" LV2_URID__map
               "), which the instrument needs; not instantiated\n",
               stderr);
    return nullptr;
  }
  SamplerPlugin* plugin = new (std::nothrow) SamplerPlugin();
  if (plugin == nullptr) return nullptr;
  // Strings, the map of directories and the reading of a set can throw; here that ends in a null
  // result for the host, with the half-built plug-in deleted.
  try {
    plugin->map_ = map;
    plugin->log_ = (log != nullptr && log->printf != nullptr) ? log : nullptr;
    plugin->schedule_ = static_cast<LV2_Worker_Schedule*>(
        const_cast<void*>(featureData(features, LV2_WORKER__schedule)));
    // A schedule feature without its function counts as none, so the rest of the code needs to
    // test only schedule_ itself.
    if (plugin->schedule_ != nullptr && plugin->schedule_->schedule_work == nullptr) {
      plugin->schedule_ = nullptr;
    }
    Uris& u = plugin->uris_;
    auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    u.atomPath = m(LV2_ATOM__Path);
    u.atomString = m(LV2_ATOM__String);
    u.atomInt = m(LV2_ATOM__Int);
    u.atomUrid = m(LV2_ATOM__URID);
    u.atomObject = m(LV2_ATOM__Object);
    u.atomBlank = m(LV2_ATOM__Blank);
    u.atomSequence = m(LV2_ATOM__Sequence);
    u.atomBeatTime = m(LV2_ATOM__beatTime);
    u.midiEvent = m(LV2_MIDI__MidiEvent);
    u.patchSet = m(LV2_PATCH__Set);
    u.patchGet = m(LV2_PATCH__Get);
    u.patchProperty = m(LV2_PATCH__property);
    u.patchValue = m(LV2_PATCH__value);
    u.sampleData = m(QUINTARELLO_LV2_SAMPLE_DATA);
    u.program = m(QUINTARELLO_LV2_PROGRAM);
    u.logError = m(LV2_LOG__Error);
    u.logWarning = m(LV2_LOG__Warning);
    u.logNote = m(LV2_LOG__Note);
    lv2_atom_forge_init(&plugin->forge_, map);

    std::string bundle = bundlePath != nullptr ? bundlePath : "";
    if (bundle.empty()) bundle = ".";
    // Hosts give the bundle with a trailing separator: one between the two, as a path joins.
    while (bundle.size() > 1 &&
           (bundle.back() == '/' || bundle.back() == platform::pathSeparator()))
      bundle.pop_back();
    // After the loop a separator can remain only when the bundle is that single character, a root;
    // the directory is then appended directly, since joining would double the separator.
    plugin->bundleData_ = bundle.back() == '/' || bundle.back() == platform::pathSeparator()
                              ? bundle + kSampleDataDirectory
                              : joinPath(bundle, kSampleDataDirectory);
    plugin->playing_ = plugin->readSet("", 0, "; the instrument plays silence");
    // Without a set read, the serial stays 0, which no set read here gets, since they are numbered
    // from 1. savedDirectory() then finds no entry and returns an empty path.
    if (plugin->playing_ != nullptr) plugin->playingSerial_.store(plugin->playing_->serial);
    if (plugin->playing_ == nullptr) {
      // As the VST 2.4 module does without its SampleData: the instrument is there and silent.
      plugin->playing_ = emptyInstrumentSet();
      if (plugin->playing_ == nullptr) {
        delete plugin;
        return nullptr;
      }
    }
  } catch (...) {
    delete plugin;
    return nullptr;
  }
  return plugin;
}

// The set playing frees itself through its unique_ptr; the fading, waiting and retired ones are
// held by raw pointers and have to be deleted here.
SamplerPlugin::~SamplerPlugin() {
  delete fading_;
  delete incoming_.exchange(nullptr);
  freeRetired();
}

// Used from the loading and state paths; the audio thread hands what it has to say to the worker
// instead, as requestPath() does for a path too long.
void SamplerPlugin::log(LV2_URID type, const std::string& text) const {
  if (log_ != nullptr) {
    log_->printf(log_->handle, type, "Quintarello: %s\n", text.c_str());
  } else {
    std::fprintf(stderr, "Quintarello: %s\n", text.c_str());
  }
}

// Called by create(), restore() and work(). The set gets its serial and its directory is noted
// before the caller can pass it on, so a set that plays already has an entry for savedDirectory().
std::unique_ptr<InstrumentSet> SamplerPlugin::readSet(const std::string& directory,
                                                      std::int32_t program,
                                                      const char* consequence) {
  auto relay = [](const char* text, void* self) {
    const auto* plugin = static_cast<const SamplerPlugin*>(self);
    plugin->log(plugin->uris_.logWarning, text);
  };
  SetLoad load =
      loadInstrumentSet(directory.empty() ? bundleData_ : directory, program, relay, this);
  if (load.set == nullptr) {
    log(uris_.logError, load.error + consequence);
    return nullptr;
  }
  if (!load.warning.empty()) log(uris_.logWarning, load.warning);
  // Taken only after the files are read, so save() waits for the bookkeeping and not for the disk.
  // It guards lastSerial_ and the map against a restore() and a worker load at the same time.
  std::lock_guard<std::mutex> lock(savedMutex_);
  load.set->serial = ++lastSerial_;
  // Kept as it was asked for, not as resolved: an empty string stays empty, which is how save()
  // knows the bundle's own set.
  readDirectories_[load.set->serial] = directory;
  // Only the newest few can still play: the one playing, one restored, reads in flight.
  const std::uint64_t playing = playingSerial_.load(std::memory_order_acquire);
  const std::uint64_t restored = restoredSerial_.load(std::memory_order_acquire);
  // The map is ordered by serial, so the oldest entries go first. With nine entries of which the
  // oldest still plays, that one is skipped, the second is erased and the loop stops at eight; the
  // entry just added is not reached.
  for (auto entry = readDirectories_.begin();
       readDirectories_.size() > 8 && entry != readDirectories_.end();) {
    if (entry->first == playing || entry->first == restored) {
      ++entry;
    } else {
      entry = readDirectories_.erase(entry);
    }
  }
  return std::move(load.set);
}

// A restored set that no block has picked up yet takes precedence: a host that saves right after
// restoring, without running the audio, gets back the directory it restored.
std::string SamplerPlugin::savedDirectory() {
  const bool waiting = incoming_.load(std::memory_order_acquire) != nullptr;
  const std::uint64_t serial = waiting ? restoredSerial_.load(std::memory_order_acquire)
                                       : playingSerial_.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(savedMutex_);
  const auto entry = readDirectories_.find(serial);
  return entry != readDirectories_.end() ? entry->second : std::string();
}

// Only the addresses are kept; run() reads through them at each block. A null is accepted here
// because run() and applyControls() test each pointer before using it, and an unknown port is
// ignored.
void SamplerPlugin::connect(std::uint32_t port, void* data) {
  switch (port) {
    case kControlPort:
      control_ = static_cast<const LV2_Atom_Sequence*>(data);
      break;
    case kLeftPort:
      left_ = static_cast<float*>(data);
      break;
    case kRightPort:
      right_ = static_cast<float*>(data);
      break;
    case kVolumePort:
      volume_ = static_cast<const float*>(data);
      break;
    case kBendRangePort:
      bendRange_ = static_cast<const float*>(data);
      break;
    case kProgramPort:
      program_ = static_cast<const float*>(data);
      break;
    case kNotifyPort:
      notify_ = static_cast<LV2_Atom_Sequence*>(data);
      break;
    default:
      break;
  }
}

// Kept as well as applied, since sets swapped in later are given the rate by swapIn().
void SamplerPlugin::setHostRate(double rate) {
  hostRate_ = rate;
  if (playing_ != nullptr) playing_->instrument.engine.setHostRate(rate);
}

// Takes ownership of `set`, which must not be null. Runs on the audio thread, from run() for a
// restored set and from workResponse() for one the worker read, so nothing in it may delete the
// old set.
void SamplerPlugin::swapIn(InstrumentSet* set) {
  set->instrument.engine.setHostRate(hostRate_);
  // Released rather than left to reset() below, which would otherwise delete the old set on the
  // audio thread.
  InstrumentSet* old = playing_.release();
  if (old != nullptr) {
    // A new set begins where the channel left off; its voices start free, while the old set's
    // play on a moment, fading.
    set->instrument.engine.pitchBend = old->instrument.engine.pitchBend;
    set->instrument.engine.expression = old->instrument.engine.expression;
  }
  playing_.reset(set);
  // Makes the next block with a usable notify port tell the host the new path.
  announce_ = true;
  playingSerial_.store(set->serial, std::memory_order_release);
  programSelected_.store(set->instrument.bank.curProgram, std::memory_order_relaxed);
  if (old == nullptr) return;
  // A set with no voice active or releasing has nothing to fade and goes straight to be freed,
  // sparing the second render.
  bool sounding = false;
  for (const auto& voice : old->instrument.engine.voices()) {
    sounding = sounding || voice.active || voice.releasing;
  }
  if (!sounding) {
    release(old);
    return;
  }
  // A fade under way ends at once: two swaps within a few milliseconds are rare.
  if (fading_ != nullptr) release(fading_);
  old->instrument.engine.clearEvents();
  fading_ = old;
  fadeDone_ = 0;
}

// Needs the block's outputs already written by the playing engine, as it adds to them. The fade
// spans blocks: with 100 frames each it renders 100, 100 and then 56 frames, and the set is
// released within the third.
void SamplerPlugin::fadeOut(std::uint32_t frames) {
  std::uint32_t done = 0;
  while (fading_ != nullptr && done < frames) {
    // Bounded by what is left of the fade, which also keeps it within the 256 places of the fade
    // buffers.
    const std::uint32_t count = std::min(frames - done, kSwapFadeFrames - fadeDone_);
    float* parts[2] = {fadeLeft_, fadeRight_};
    fading_->instrument.engine.processReplacing(parts, static_cast<std::int32_t>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
      // Falls in a straight line from 255/256 at the fade's first frame to 0 at its last, so
      // removing the set afterwards leaves no step.
      const float gain = static_cast<float>(kSwapFadeFrames - fadeDone_ - i - 1) /
                         static_cast<float>(kSwapFadeFrames);
      left_[done + i] += fadeLeft_[i] * gain;
      right_[done + i] += fadeRight_[i] * gain;
    }
    done += count;
    fadeDone_ += count;
    if (fadeDone_ == kSwapFadeFrames) {
      release(fading_);
      fading_ = nullptr;
    }
  }
}

// The caller gives up `old` whichever way it goes, and must drop or overwrite its own pointer.
void SamplerPlugin::release(InstrumentSet* old) {
  if (schedule_ != nullptr) {
    const FreeRequest request{Job::kFree, old};
    if (schedule_->schedule_work(schedule_->handle, sizeof request, &request) ==
        LV2_WORKER_SUCCESS) {
      return;
    }
  }
  // No worker, or one whose queue is full: kept for a later free job, restore() or cleanup.
  // A busy host may refuse several in a row, so each joins the list; freeing one here would
  // be a system call on the audio thread.
  retire(old);
}

// A push onto a linked list threaded through the sets themselves. Nodes are added singly but taken
// only as a whole list, so a push cannot meet a head that was removed and put back with another
// successor.
void SamplerPlugin::retire(InstrumentSet* set) {
  set->nextRetired = retired_.load(std::memory_order_relaxed);
  // On failure the exchange writes the current head into nextRetired, so the empty body just tries
  // again. Release order pairs with the acquire in freeRetired(), which must see that link.
  while (!retired_.compare_exchange_weak(set->nextRetired, set, std::memory_order_release,
                                         std::memory_order_relaxed)) {
  }
}

void SamplerPlugin::freeRetired() {
  // Taking the whole list in one exchange leaves sets retired meanwhile on a fresh list, and two
  // callers at once cannot get the same set.
  InstrumentSet* set = retired_.exchange(nullptr, std::memory_order_acquire);
  while (set != nullptr) {
    // Read before the delete, since the link lives in the set being freed.
    InstrumentSet* next = set->nextRetired;
    delete set;
    set = next;
  }
}

void SamplerPlugin::applyControls() {
  Instrument& set = playing_->instrument;
  // The plain load spares each block an atomic exchange; the exchange then resets the request to
  // -1 so it is applied once.
  const std::int32_t requested =
      requestedProgram_.load(std::memory_order_relaxed) >= 0 ? requestedProgram_.exchange(-1) : -1;
  if (requested >= 0) {
    set.selectProgram(requested);
    programSelected_.store(requested, std::memory_order_relaxed);
  }
  // A program first, then the knobs: when a host moves all three at once (restoring a
  // session), the knobs' values win over the program's own, as in the VST 2.4 module when a
  // host selects the program before it sets the parameters.
  if (program_ != nullptr && moved(*program_, lastProgram_)) {
    // Noted even when the value is NaN and selects nothing, so the same NaN is not looked at
    // again.
    lastProgram_ = *program_;
    const std::int32_t program = programFromControl(lastProgram_);
    if (program >= 0) {
      set.selectProgram(program);
      programSelected_.store(program, std::memory_order_relaxed);
    }
  }
  if (volume_ != nullptr && moved(*volume_, lastVolume_)) {
    lastVolume_ = *volume_;
    set.engine.setVolume(lastVolume_);
  }
  if (bendRange_ != nullptr && moved(*bendRange_, lastBendRange_)) {
    lastBendRange_ = *bendRange_;
    set.engine.setBendRange(bendRangeFromSemitones(lastBendRange_));
  }
}

// The size is checked before the URID is read, which lies directly after the atom's header.
bool SamplerPlugin::namesSampleData(const LV2_Atom& value) const {
  return value.type == uris_.atomUrid && value.size >= sizeof(LV2_URID) &&
         *reinterpret_cast<const LV2_URID*>(&value + 1) == uris_.sampleData;
}

// Runs on the audio thread, so it only checks the message and copies the path into a job; work()
// reads the set. A malformed message, another property or a host without a worker leaves things as
// they are.
void SamplerPlugin::requestPath(const LV2_Atom_Object* object, std::uint32_t bodySize) {
  // The property and its value may come in either order, so both are gathered first and judged
  // after the walk. If a key is repeated, its last occurrence counts.
  bool names = false;
  const LV2_Atom* value = nullptr;
  const bool whole = forEachProperty(*object, bodySize, [&](const LV2_Atom_Property_Body& p) {
    if (p.key == uris_.patchProperty) {
      names = namesSampleData(p.value);
    } else if (p.key == uris_.patchValue) {
      value = &p.value;
    }
  });
  if (!whole || !names || value == nullptr || schedule_ == nullptr) return;
  if (value->type != uris_.atomPath && value->type != uris_.atomString) return;
  const char* text = reinterpret_cast<const char*>(value + 1);
  // Bounded by the atom's size, so a text without a terminating zero is not read past its end.
  const std::size_t length = strnlen(text, value->size);
  if (length > kMaxPathBytes) {
    // Sent as a bare job number, just for work() to log the refusal away from the audio thread.
    const Job job = Job::kPathTooLong;
    schedule_->schedule_work(schedule_->handle, sizeof job, &job);
    return;
  }
  // Sized for the longest path accepted above, on the stack, so building the message allocates
  // nothing.
  alignas(8) std::uint8_t message[sizeof(LoadRequest) + kMaxPathBytes];
  // The program selected now goes along, so the new set opens on the same number.
  const LoadRequest request{Job::kLoad, programSelected_.load(std::memory_order_relaxed),
                            static_cast<std::uint32_t>(length)};
  std::memcpy(message, &request, sizeof request);
  std::memcpy(message + sizeof request, text, length);
  schedule_->schedule_work(schedule_->handle, static_cast<std::uint32_t>(sizeof request + length),
                           message);
}

bool SamplerPlugin::asksForPath(const LV2_Atom_Object* object, std::uint32_t bodySize) const {
  bool named = false;
  bool asks = true;  // a patch:Get without a property asks for every one
  const bool whole = forEachProperty(*object, bodySize, [&](const LV2_Atom_Property_Body& p) {
    if (p.key == uris_.patchProperty && !named) {
      named = true;
      asks = namesSampleData(p.value);
    }
  });
  // A Get whose body is broken is not answered, even if the property was named before the break.
  return whole && asks;
}

// Writes one event at frame 0 and needs the forge to be inside the notify sequence that run() has
// opened.
void SamplerPlugin::announcePath() {
  const std::string& directory = playing_->directory;
  if (directory.empty()) return;                           // the empty set read from nowhere
  if (lv2_atom_forge_frame_time(&forge_, 0) == 0) return;  // no room left in the port
  LV2_Atom_Forge_Frame object;
  lv2_atom_forge_object(&forge_, &object, 0, uris_.patchSet);
  lv2_atom_forge_key(&forge_, uris_.patchProperty);
  lv2_atom_forge_urid(&forge_, uris_.sampleData);
  lv2_atom_forge_key(&forge_, uris_.patchValue);
  lv2_atom_forge_path(&forge_, directory.c_str(), static_cast<std::uint32_t>(directory.size()));
  lv2_atom_forge_pop(&forge_, &object);
}

void SamplerPlugin::run(std::uint32_t frames) {
  // A plain load first: the exchange, a locked instruction, only when a set waits.
  if (incoming_.load(std::memory_order_acquire) != nullptr) {
    // Swapped in before the controls are applied, so that they reach the new set and not the one
    // leaving.
    if (InstrumentSet* set = incoming_.exchange(nullptr)) swapIn(set);
  }
  applyControls();
  // The notify port: the host gave its capacity as the atom's size; an empty sequence at
  // least goes back.
  LV2_Atom_Forge_Frame notifyFrame;
  const bool notifying = notify_ != nullptr && notify_->atom.size >= sizeof(LV2_Atom_Sequence_Body);
  if (notifying) {
    // The capacity has to be read from the atom before the sequence head is written, because the
    // forge writes its own size over it.
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(notify_),
                              sizeof(LV2_Atom) + notify_->atom.size);
    lv2_atom_forge_sequence_head(&forge_, &notifyFrame, 0);
  }
  bool asked = false;
  const LV2_Atom_Sequence* sequence = control_;
  // Some hosts leave the unit as the buffer had it (Ardour 7 writes only the type and size),
  // so only a sequence that says it counts in beats is refused: its times are no frames.
  if (sequence != nullptr &&
      (sequence->atom.type != uris_.atomSequence || sequence->body.unit == uris_.atomBeatTime)) {
    sequence = nullptr;
  }
  if (sequence != nullptr) {
    forEachEvent(*sequence, [this, &asked](const LV2_Atom_Event& event) {
      if (event.body.type != uris_.atomObject && event.body.type != uris_.atomBlank) return;
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event.body);
      if (event.body.size < sizeof(LV2_Atom_Object_Body)) return;
      if (object->body.otype == uris_.patchSet) {
        requestPath(object, event.body.size);
      } else if (object->body.otype == uris_.patchGet) {
        // Once one Get has asked, later ones in the block are not examined: a single answer serves
        // them all.
        asked = asked || asksForPath(object, event.body.size);
      }
    });
  }
  if (notifying) {
    // Within the notifying branch, so a change of set stays pending until the host has connected a
    // port with room.
    if (asked || announce_) {
      announcePath();
      announce_ = false;
    }
    lv2_atom_forge_pop(&forge_, &notifyFrame);
  }
  // Only here, after messages and controls, so a block of no frames or without outputs still takes
  // those in.
  if (left_ == nullptr || right_ == nullptr || frames == 0) return;
  // The engine counts frames in a signed 32-bit number; a larger block would turn negative in the
  // cast.
  if (frames > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return;
  // The engine copies the sequence's MIDI into its queue, however many events it holds.
  AtomMidiSource source(sequence, uris_.midiEvent, frames);
  SoundEngine& engine = playing_->instrument.engine;
  engine.queueEvents(source);
  float* outputs[2] = {left_, right_};
  engine.processReplacing(outputs, static_cast<std::int32_t>(frames));
  // After the playing set has been rendered, which replaces the outputs' contents; done before,
  // the fade would be overwritten.
  if (fading_ != nullptr) fadeOut(frames);
}

bool SamplerPlugin::programName(std::int32_t program, char* text, std::uint32_t size) const {
  char name[kProgramNameSize] = {};
  if (text == nullptr || size == 0 ||
      !playing_->instrument.bank.getProgramNameIndexed(0, program, name)) {
    return false;
  }
  // One place is kept for the zero: with a size of 4, the name "Strings" becomes "Str".
  const std::size_t length = std::min<std::size_t>(std::strlen(name), size - 1);
  std::memcpy(text, name, length);
  text[length] = '\0';
  return true;
}

// May run beside run(), so it reads the program from an atomic and the directory through
// savedDirectory(), and does not touch the set playing.
LV2_State_Status SamplerPlugin::save(LV2_State_Store_Function store, LV2_State_Handle handle,
                                     const LV2_Feature* const* features) {
  const std::string directory = savedDirectory();
  const std::int32_t program = programSelected_.load(std::memory_order_relaxed);
  LV2_State_Status status = store(handle, uris_.program, &program, sizeof program, uris_.atomInt,
                                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  if (status != LV2_STATE_SUCCESS) return status;
  // The bundle's own set is not written down: the project then follows the bundle wherever it
  // is installed.
  if (directory.empty()) return LV2_STATE_SUCCESS;
  auto* mapPath = static_cast<const LV2_State_Map_Path*>(featureData(features, LV2_STATE__mapPath));
  auto* freePath =
      static_cast<const LV2_State_Free_Path*>(featureData(features, LV2_STATE__freePath));
  char* abstract = nullptr;
  if (mapPath != nullptr && mapPath->abstract_path != nullptr) {
    // Lets the host turn the path into a form it can move with the project; without that feature,
    // or when it gives null, the path is stored as it is.
    abstract = mapPath->abstract_path(mapPath->handle, directory.c_str());
  }
  const char* text = abstract != nullptr ? abstract : directory.c_str();
  // The size includes the terminating zero. The store comes before the abstract path is freed,
  // since `text` may point into it.
  status = store(handle, uris_.sampleData, text, std::strlen(text) + 1, uris_.atomPath,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  if (abstract != nullptr) {
    if (freePath != nullptr && freePath->free_path != nullptr) {
      freePath->free_path(freePath->handle, abstract);
    } else {
      std::free(abstract);
    }
  }
  return status;
}

// Does not touch the set playing, which belongs to the audio thread: a new set goes through
// incoming_, and a program whose set could not be restored goes through requestedProgram_, each
// for the next block.
LV2_State_Status SamplerPlugin::restore(LV2_State_Retrieve_Function retrieve,
                                        LV2_State_Handle handle,
                                        const LV2_Feature* const* features) {
  freeRetired();
  std::size_t size = 0;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::int32_t program = programSelected_.load(std::memory_order_relaxed);
  if (const void* value = retrieve(handle, uris_.program, &size, &type, &flags)) {
    if (type == uris_.atomInt && size == sizeof(std::int32_t)) {
      std::int32_t stored;
      // Copied out because the host's pointer need not be aligned for an integer. A value of
      // another type, size or range is ignored and the current program kept.
      std::memcpy(&stored, value, sizeof stored);
      if (stored >= 0 && stored < kProgramCount) program = stored;
    }
  }
  // Stays empty when the state holds no path, which makes readSet() below load the bundle's own
  // set, matching what save() leaves out.
  std::string directory;
  if (const void* value = retrieve(handle, uris_.sampleData, &size, &type, &flags)) {
    if (type != uris_.atomPath && type != uris_.atomString) {
      log(uris_.logError, "the saved SampleData is not a path; the sample set playing stays");
      requestedProgram_.store(program);
      return LV2_STATE_ERR_BAD_TYPE;
    }
    const char* text = static_cast<const char*>(value);
    std::string stored(text, strnlen(text, size));
    auto* mapPath =
        static_cast<const LV2_State_Map_Path*>(featureData(features, LV2_STATE__mapPath));
    auto* freePath =
        static_cast<const LV2_State_Free_Path*>(featureData(features, LV2_STATE__freePath));
    char* absolute = nullptr;
    if (mapPath != nullptr && mapPath->absolute_path != nullptr && !stored.empty()) {
      absolute = mapPath->absolute_path(mapPath->handle, stored.c_str());
    }
    directory = absolute != nullptr ? absolute : stored;
    if (absolute != nullptr) {
      if (freePath != nullptr && freePath->free_path != nullptr) {
        freePath->free_path(freePath->handle, absolute);
      } else {
        std::free(absolute);
      }
    }
    // Refused here because readSet() would take an empty directory for the bundle's own set.
    if (directory.empty()) {
      log(uris_.logError, "the saved SampleData path is empty; the sample set playing stays");
      requestedProgram_.store(program);
      return LV2_STATE_ERR_UNKNOWN;
    }
  }
  std::unique_ptr<InstrumentSet> set = readSet(directory, program);
  if (set == nullptr) {
    requestedProgram_.store(program);
    return LV2_STATE_ERR_UNKNOWN;
  }
  // Stored before the set is handed over: savedDirectory() reads this serial as soon as it sees
  // incoming_ filled.
  restoredSerial_.store(set->serial, std::memory_order_release);
  // What comes out of the exchange is a set from an earlier restore() that no block picked up;
  // run() can no longer reach it, so it is deleted here.
  delete incoming_.exchange(set.release());
  return LV2_STATE_SUCCESS;
}

// Runs on the host's worker thread. The job number that opens each message decides how the rest is
// read, and the size is checked against that kind before anything beyond it is copied.
LV2_Worker_Status SamplerPlugin::work(LV2_Worker_Respond_Function respond,
                                      LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                      const void* data) {
  if (data == nullptr || size < sizeof(Job)) return LV2_WORKER_ERR_UNKNOWN;
  Job job;
  std::memcpy(&job, data, sizeof job);
  if (job == Job::kFree && size == sizeof(FreeRequest)) {
    FreeRequest request;
    std::memcpy(&request, data, sizeof request);
    delete request.set;
    // Sets the host could not queue a job for earlier go now too.
    freeRetired();
    return LV2_WORKER_SUCCESS;
  }
  if (job == Job::kPathTooLong) {
    log(uris_.logError, "a SampleData path longer than " + std::to_string(kMaxPathBytes) +
                            " bytes was refused; the sample set playing stays");
    return LV2_WORKER_SUCCESS;
  }
  if (job != Job::kLoad || size < sizeof(LoadRequest)) return LV2_WORKER_ERR_UNKNOWN;
  LoadRequest request;
  std::memcpy(&request, data, sizeof request);
  if (request.pathBytes != size - sizeof request) return LV2_WORKER_ERR_UNKNOWN;
  const std::string directory(static_cast<const char*>(data) + sizeof request, request.pathBytes);
  // An empty string would mean the bundle's own set to readSet(), so a message with no path is
  // refused rather than loading that.
  if (directory.empty()) {
    log(uris_.logError, "an empty SampleData path was refused; the sample set playing stays");
    return LV2_WORKER_SUCCESS;
  }
  std::unique_ptr<InstrumentSet> set = readSet(directory, request.program);
  // Reported as success because the job was carried out: readSet() has already logged why the set
  // could not be read.
  if (set == nullptr) return LV2_WORKER_SUCCESS;
  const LoadResponse response{set.get()};
  if (respond(handle, sizeof response, &response) != LV2_WORKER_SUCCESS) {
    log(uris_.logError,
        directory + ": the host could not take the set read; the set playing stays");
    return LV2_WORKER_ERR_NO_SPACE;
  }
  // Given up only once the host has accepted the response; on the failure above, the unique_ptr
  // still owns the set and deletes it.
  set.release();
  return LV2_WORKER_SUCCESS;
}

// The other end of respond() in work(): from here the pointer belongs to the plug-in, and the swap
// happens at once without waiting for run().
LV2_Worker_Status SamplerPlugin::workResponse(std::uint32_t size, const void* data) {
  if (data == nullptr || size != sizeof(LoadResponse)) return LV2_WORKER_ERR_UNKNOWN;
  LoadResponse response;
  std::memcpy(&response, data, sizeof response);
  if (response.set != nullptr) swapIn(response.set);
  return LV2_WORKER_SUCCESS;
}

}  // namespace quintarello::lv2
