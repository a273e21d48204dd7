// Bytes as a host's calls into one LV2 instance of the instrument, through its descriptor and
// its state and worker interfaces: blocks whose atom sequence is built from the input (MIDI,
// patch:Set objects with any properties, or raw bytes as the whole sequence body), control
// values of any bits, state restores with any types and values, with and without map-path,
// and the worker's replies run after each block as a host runs them. Every buffer is a heap
// block of exactly the size the host declares, so a read or write past it is caught; the
// sequence's own sizes are the host's promise and are kept, the events inside are not.

#include <fuzzer/FuzzedDataProvider.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lv2/uris.h"

// The plug-in is linked in and entered by a direct call. Index 0 must give the instrument's
// descriptor and index 1 must give null, which is how an LV2 library ends its list.
extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

namespace {

using quintarello::fuzz::check;

constexpr std::uint32_t kMaxFrames = 2048;
constexpr std::size_t kMaxCalls = 64;
// Frames rendered per input at most: 32768, or 16 blocks of the full 2048. Once they are spent,
// further blocks still run, with zero frames.
constexpr std::int64_t kFrameBudget = 32 * 1024;

// URIDs are small numbers, so that raw bytes name known types now and then.
std::vector<std::string>& uriTable() {
  // Not cleared between inputs, so a URI keeps its number for the life of the process, as the
  // plug-in may expect of a host.
  static std::vector<std::string> table;
  return table;
}

LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
  auto& table = uriTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The number is the index plus one, because LV2 reserves 0 for "no URID": the first URI mapped
    // gets 1, and the same string gets 1 again on a later call.
    if (table[i] == uri) return static_cast<LV2_URID>(i + 1);
  }
  table.emplace_back(uri);
  return static_cast<LV2_URID>(table.size());
}

LV2_URID_Map uridMap{nullptr, mapUri};
LV2_URID urid(const char* uri) {
  return mapUri(nullptr, uri);
}

int logPrintf(LV2_Log_Handle, LV2_URID, const char*, ...) {
  return 0;
}
int logVprintf(LV2_Log_Handle, LV2_URID, const char*, va_list) {
  return 0;
}
LV2_Log_Log logFeature{nullptr, logPrintf, logVprintf};

// These two queues stand in for the host's worker thread: schedule() fills the first and respond()
// the second, and runWorker() empties both on the one thread there is, so a run replays in the
// same order.
std::deque<std::vector<std::uint8_t>> requests;
std::deque<std::vector<std::uint8_t>> responses;

LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle, std::uint32_t size, const void* data) {
  // The check comes before the append, so up to 65 requests can wait and the next one is refused.
  // That also takes the plug-in through its path for a full queue.
  if (requests.size() > 64) return LV2_WORKER_ERR_NO_SPACE;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The bytes are copied because the caller's data need only live as long as this call, while the
  // request is read later in runWorker().
  requests.emplace_back(bytes, bytes + size);
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status respond(LV2_Worker_Respond_Handle, std::uint32_t size, const void* data) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  responses.emplace_back(bytes, bytes + size);
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Schedule scheduleFeature{nullptr, schedule};

char* identityPath(LV2_State_Map_Path_Handle, const char* path) {
  // The receiver of a mapped path owns it and frees it, so each call must return a fresh malloc
  // block and not the argument itself.
  return strdup(path);
}
LV2_State_Map_Path mapPathFeature{nullptr, identityPath, identityPath};

// Directories a path in the input may name: the good set, an empty folder, a folder with a
// sample list but no program file, its samples.txt, a missing path, and a special file.
std::vector<std::string>& paths() {
  static std::vector<std::string> list;
  return list;
}

// Runs once, before the first input, since pathBody() indexes the list and needs it non-empty.
// Folders that already exist and a samples.txt copied earlier are accepted, so repeated runs do
// not fail here.
void preparePaths() {
  namespace fs = std::filesystem;
  const std::string good = quintarello::fuzz::sampleDataDirectory();
  // Beside the program, in its own folder, so runs reuse it and nothing is left elsewhere.
  const fs::path scratch = fs::path(good).parent_path() / "scratch";
  fs::create_directories(scratch / "empty");
  fs::create_directories(scratch / "list_only");
  fs::copy_file(fs::path(good) / "samples.txt", scratch / "list_only" / "samples.txt",
                fs::copy_options::overwrite_existing);
  // Beyond the cases named above, the list has programs.txt as a file where a folder is expected,
  // the empty string, and a 3000-character name, longer than the 255 bytes common file systems
  // allow for one name.
  paths() = {good,
             good + "/samples.txt",
             good + "/programs.txt",
             (scratch / "empty").string(),
             (scratch / "list_only").string(),
             (scratch / "missing").string(),
             "/dev/null",
             "",
             std::string(3000, 'a')};
}

// A sequence under construction. `bytes` is the length used so far and starts after the sequence
// header, whose room sequence() reserves and whose fields it fills in last.
struct Block {
  std::vector<std::uint64_t> words;  // 8-byte aligned
  std::size_t bytes = sizeof(LV2_Atom_Sequence);
  // Adds one event at the current end. The body is padded to 8 bytes, but the event declares its
  // unpadded size. A 3-byte MIDI message in an empty block pads to 8, so need is 16 + 16 + 8 = 40:
  // the event header lands at offset 16, the body at 32 and the next event at 40.
  void append(std::int64_t frame, LV2_URID type, const std::vector<std::uint8_t>& body) {
    const std::size_t padded = (body.size() + 7) & ~std::size_t{7};
    const std::size_t need = bytes + sizeof(LV2_Atom_Event) + padded;
    words.resize((need + 7) / 8, 0);
    // Taken after the resize, which may move the storage. The resize also zeroes the new words, so
    // the padding needs no writing.
    auto* base = reinterpret_cast<std::uint8_t*>(words.data());
    LV2_Atom_Event event{};
    event.time.frames = frame;
    event.body.size = static_cast<std::uint32_t>(body.size());
    event.body.type = type;
    std::memcpy(base + bytes, &event, sizeof event);
    if (!body.empty()) std::memcpy(base + bytes + sizeof event, body.data(), body.size());
    bytes = need;
  }
};

// Writes in the machine's own byte order, which is how atoms are laid out in memory.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), p, p + 4);
}

LV2_URID pickType(FuzzedDataProvider& in) {
  static const char* const kTypes[] = {LV2_MIDI__MidiEvent, LV2_ATOM__Object,  LV2_ATOM__Blank,
                                       LV2_ATOM__Path,      LV2_ATOM__String,  LV2_ATOM__URID,
                                       LV2_ATOM__Int,       LV2_ATOM__Sequence};
  // The range includes the array's size, one past its last index, and that extra pick means any
  // 32-bit number in place of a known type.
  const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes));
  return pick < std::size(kTypes) ? urid(kTypes[pick]) : in.ConsumeIntegral<std::uint32_t>();
}

std::vector<std::uint8_t> pathBody(FuzzedDataProvider& in) {
  std::string text;
  if (in.ConsumeBool()) {
    text = paths()[in.ConsumeIntegralInRange<std::size_t>(0, paths().size() - 1)];
  } else {
    text = in.ConsumeRandomLengthString(64);
  }
  std::vector<std::uint8_t> body(text.begin(), text.end());
  // A path or string atom should carry its terminating zero. Half the bodies lack it, so the
  // reader has to go by the declared size.
  if (in.ConsumeBool()) body.push_back(0);
  return body;
}

// Builds the body of an object atom; append() supplies the atom header. It starts with 8 bytes for
// id and object type, then each property has 16 bytes for key, context, value size and value type,
// followed by the value and padding. One property holding a 4-byte URID gives 8 + 16 + 4 = 28
// bytes, padded to 32.
std::vector<std::uint8_t> patchSet(FuzzedDataProvider& in) {
  std::vector<std::uint8_t> body;
  putU32(body, 0);
  putU32(body, in.ConsumeBool() ? urid(LV2_PATCH__Set) : in.ConsumeIntegral<std::uint32_t>());
  const int properties = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < properties; ++i) {
    // Keys are drawn independently, so patch:property and patch:value can come in either order,
    // repeat, or be absent.
    const int key = in.ConsumeIntegralInRange(0, 2);
    putU32(body, key == 0   ? urid(LV2_PATCH__property)
                 : key == 1 ? urid(LV2_PATCH__value)
                            : in.ConsumeIntegral<std::uint32_t>());
    putU32(body, 0);  // context
    std::vector<std::uint8_t> value;
    LV2_URID type = pickType(in);
    if (key == 0 && in.ConsumeBool()) {
      type = urid(LV2_ATOM__URID);
      putU32(value, in.ConsumeBool() ? urid(QUINTARELLO_LV2_SAMPLE_DATA)
                                     : in.ConsumeIntegral<std::uint32_t>());
    } else if (key == 1 && in.ConsumeBool()) {
      type = urid(in.ConsumeBool() ? LV2_ATOM__Path : LV2_ATOM__String);
      value = pathBody(in);
    } else {
      // Reached for unknown keys, and also for the two known keys half the time, which then carry
      // a value of arbitrary type and length.
      value = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 16));
    }
    // A declared size larger than the value is a lie inside the object, which must be caught.
    const std::uint32_t declared = in.ConsumeIntegralInRange<std::uint32_t>(0, 7) == 0
                                       ? in.ConsumeIntegral<std::uint32_t>()
                                       : static_cast<std::uint32_t>(value.size());
    // Only the declared size may be false: the bytes that follow and their padding go by the real
    // value, so the enclosing event stays well formed.
    putU32(body, declared);
    putU32(body, type);
    body.insert(body.end(), value.begin(), value.end());
    while (body.size() % 8 != 0) body.push_back(0);
  }
  return body;
}

// One block's control sequence, in a heap block of exactly its size.
std::unique_ptr<std::uint64_t[]> sequence(FuzzedDataProvider& in, std::uint32_t frames,
                                          std::size_t& words) {
  Block block;
  // Room for the header, two words, so that a sequence without events is still complete.
  block.words.resize(sizeof(LV2_Atom_Sequence) / 8, 0);
  // Both 0 and the frameTime URID mean time stamps in frames; the line after it now and then puts
  // in an arbitrary unit.
  LV2_URID unit = in.ConsumeBool() ? 0 : urid(LV2_ATOM__frameTime);
  if (in.ConsumeIntegralInRange(0, 15) == 0) unit = in.ConsumeIntegral<std::uint32_t>();
  if (in.ConsumeIntegralInRange(0, 7) == 0) {
    // The whole body from raw bytes.
    auto raw = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 512));
    block.words.resize((sizeof(LV2_Atom_Sequence) + raw.size() + 7) / 8, 0);
    if (!raw.empty()) {
      std::memcpy(reinterpret_cast<std::uint8_t*>(block.words.data()) + sizeof(LV2_Atom_Sequence),
                  raw.data(), raw.size());
    }
    // Raw bodies are not padded: 5 raw bytes give 21 bytes in all, so the atom declares 13 while
    // the buffer takes 3 words.
    block.bytes = sizeof(LV2_Atom_Sequence) + raw.size();
  } else {
    const int events = in.ConsumeIntegralInRange(0, 40);
    std::int64_t frame = 0;
    for (int i = 0; i < events; ++i) {
      // About one event in 16 jumps to any 64-bit time, negative ones included. The others step
      // forward by at most a quarter of the block plus one, so a longer list can also run past the
      // block's end.
      if (in.ConsumeIntegralInRange(0, 15) == 0) {
        frame = in.ConsumeIntegral<std::int64_t>();
      } else {
        // Wraps rather than overflows after a frame far out.
        frame =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(frame) +
                                      in.ConsumeIntegralInRange<std::uint64_t>(0, frames / 4 + 1));
      }
      const int kind = in.ConsumeIntegralInRange(0, 4);
      if (kind <= 2) {
        std::vector<std::uint8_t> bytes =
            in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 4));
        // Kinds 0 and 1 get a status byte by setting the top bit, so 0x10 becomes 0x90. Kind 2
        // keeps its first byte as drawn, and a message may be empty or up to 4 bytes long.
        if (!bytes.empty() && kind <= 1)
          bytes[0] = static_cast<std::uint8_t>(0x80 | (bytes[0] & 0x7F));
        block.append(frame, urid(LV2_MIDI__MidiEvent), bytes);
      } else if (kind == 3) {
        block.append(frame, in.ConsumeBool() ? urid(LV2_ATOM__Object) : urid(LV2_ATOM__Blank),
                     patchSet(in));
      } else {
        block.append(frame, pickType(in),
                     in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 24)));
      }
    }
  }
  words = (block.bytes + 7) / 8;
  auto buffer = std::make_unique<std::uint64_t[]>(words);
  // Reads whole words, which stays inside block.words because both branches above round its size
  // up in the same way.
  std::memcpy(buffer.get(), block.words.data(), words * 8);
  auto* head = reinterpret_cast<LV2_Atom_Sequence*>(buffer.get());
  head->atom.type = in.ConsumeIntegralInRange(0, 31) == 0 ? pickType(in) : urid(LV2_ATOM__Sequence);
  // An atom's size leaves out its own 8-byte header but counts the unit and pad fields, so a
  // sequence without events declares 16 - 8 = 8.
  head->atom.size = static_cast<std::uint32_t>(block.bytes - sizeof(LV2_Atom));
  head->body.unit = unit;
  head->body.pad = 0;
  return buffer;
}

struct StoredValue {
  std::vector<std::uint8_t> bytes;
  std::uint32_t type;
};
// The host's saved state, shared by store() and retrieve() and edited directly by the restore
// case, so a restore may see saved values, made-up ones or a mix.
std::map<std::uint32_t, StoredValue> stored;

LV2_State_Status store(LV2_State_Handle, std::uint32_t key, const void* value, std::size_t size,
                       std::uint32_t type, std::uint32_t) {
  const auto* bytes = static_cast<const std::uint8_t*>(value);
  stored[key] = {std::vector<std::uint8_t>(bytes, bytes + size), type};
  return LV2_STATE_SUCCESS;
}

const void* retrieve(LV2_State_Handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                     std::uint32_t* flags) {
  auto found = stored.find(key);
  if (found == stored.end()) return nullptr;
  *size = found->second.bytes.size();
  *type = found->second.type;
  *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  // An empty vector's data() may be null, which would read as "no such key", so a value of size
  // zero gets a non-null pointer instead.
  return found->second.bytes.empty() ? "" : static_cast<const void*>(found->second.bytes.data());
}

// Does the queued work, then delivers the replies. Replies can schedule more work, which the next
// round picks up; the limit of 8 rounds ends a chain that keeps feeding itself, and what is left
// waits for the next call.
void runWorker(const LV2_Worker_Interface* worker, LV2_Handle handle) {
  for (int round = 0; round < 8 && (!requests.empty() || !responses.empty()); ++round) {
    // The queue is moved out first because work() and work_response() may append to the global
    // queues, which must not change under the loop. The clear() is needed since a moved-from deque
    // has no specified content.
    auto pending = std::move(requests);
    requests.clear();
    for (auto& request : pending) {
      worker->work(handle, respond, nullptr, static_cast<std::uint32_t>(request.size()),
                   request.data());
    }
    auto replies = std::move(responses);
    responses.clear();
    for (auto& reply : replies) {
      worker->work_response(handle, static_cast<std::uint32_t>(reply.size()), reply.data());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quintarello::fuzz::muteUserMessages();
  preparePaths();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const LV2_Descriptor* descriptor = lv2_descriptor(0);
  check(descriptor != nullptr && lv2_descriptor(1) == nullptr, "one plug-in in the library");

  // About one input in 16 leaves out the URID map, which the plug-in must refuse, and one in 8
  // leaves out the worker, which it must do without.
  const bool withMap = in.ConsumeIntegralInRange(0, 15) != 0;
  const bool withWorker = in.ConsumeIntegralInRange(0, 7) != 0;
  const LV2_Feature mapF{LV2_URID__map, &uridMap};
  const LV2_Feature logF{LV2_LOG__log, &logFeature};
  const LV2_Feature workF{LV2_WORKER__schedule, &scheduleFeature};
  std::vector<const LV2_Feature*> features;
  if (withMap) features.push_back(&mapF);
  features.push_back(&logF);
  if (withWorker) features.push_back(&workF);
  // LV2 feature lists end with a null pointer. The feature records are locals of this function, so
  // they outlive the instance that may keep pointers to their data.
  features.push_back(nullptr);
  // The bundle is the fuzz target's own folder, with the fixed SampleData beside it.
  const std::string bundle =
      std::filesystem::path(quintarello::fuzz::sampleDataDirectory()).parent_path().string() + "/";
  LV2_Handle handle = descriptor->instantiate(descriptor, 44100.0, bundle.c_str(), features.data());
  // A refused instance has no handle, so there is nothing to deactivate or clean up.
  if (!withMap) {
    check(handle == nullptr, "instantiated without a URID map");
    return 0;
  }
  check(handle != nullptr, "not instantiated with every feature");
  const auto* state =
      static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
  const auto* worker =
      static_cast<const LV2_Worker_Interface*>(descriptor->extension_data(LV2_WORKER__interface));
  check(state != nullptr && worker != nullptr, "state and worker interfaces offered");

  // Ports 3 to 5 stay connected to this array for the instance's whole life, so a change made in
  // the loop is what the next run() reads.
  float controls[3] = {0.5f, 2.0f, 0.0f};
  for (std::uint32_t port = 0; port < 3; ++port)
    descriptor->connect_port(handle, 3 + port, &controls[port]);
  descriptor->activate(handle);
  // The queues and the saved state are globals that outlive an input. Emptied here, they cannot
  // hand this instance requests or values left by an earlier one.
  requests.clear();
  responses.clear();
  stored.clear();

  std::int64_t budget = kFrameBudget;
  for (std::size_t call = 0; call < kMaxCalls && in.remaining_bytes() > 0; ++call) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0:
      case 1:
      case 2: {
        std::uint32_t frames = in.ConsumeIntegralInRange<std::uint32_t>(0, kMaxFrames);
        if (frames > budget) frames = static_cast<std::uint32_t>(budget);
        budget -= frames;
        std::size_t words = 0;
        auto control = sequence(in, frames, words);
        // With no frames this is a zero-length array: its pointer is not null, but not even one
        // sample may be written through it.
        auto left = std::make_unique<float[]>(frames + 0u);
        auto right = std::make_unique<float[]>(frames + 0u);
        descriptor->connect_port(handle, 0, control.get());
        descriptor->connect_port(handle, 1, left.get());
        descriptor->connect_port(handle, 2, right.get());
        descriptor->run(handle, frames);
        // The sequence is freed when this case ends, so the port lets go of it first. Ports 0 to 2
        // are connected anew before each run().
        descriptor->connect_port(handle, 0, nullptr);
        runWorker(worker, handle);
        break;
      }
      case 3: {
        const std::size_t port = in.ConsumeIntegralInRange<std::size_t>(0, 2);
        const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // Either any bit pattern, NaNs and infinities included, or a whole number from 0 to 159,
        // so 330 becomes 10 and plausible settings come up often.
        controls[port] = in.ConsumeBool() ? value : static_cast<float>(bits % 160);
        break;
      }
      case 4: {
        const LV2_Feature mapPath{LV2_STATE__mapPath, &mapPathFeature};
        const LV2_Feature* stateFeatures[] = {in.ConsumeBool() ? &mapPath : nullptr, nullptr};
        // Saving must succeed with or without map-path, and at any point in the stream. It
        // replaces the values under the keys it writes, and a later restore can read them back.
        check(state->save(handle, store, nullptr, LV2_STATE_IS_POD, stateFeatures) ==
                  LV2_STATE_SUCCESS,
              "state saved");
        break;
      }
      case 5: {
        if (in.ConsumeBool()) {
          StoredValue& path = stored[urid(QUINTARELLO_LV2_SAMPLE_DATA)];
          path.type = in.ConsumeBool() ? urid(LV2_ATOM__Path) : pickType(in);
          path.bytes = pathBody(in);
        }
        if (in.ConsumeBool()) {
          StoredValue& program = stored[urid(QUINTARELLO_LV2_PROGRAM)];
          program.type = in.ConsumeBool() ? urid(LV2_ATOM__Int) : pickType(in);
          // An Int atom takes 4 bytes; 0 to 8 are offered here whatever the type says, so the size
          // has to be checked as well as the type.
          program.bytes =
              in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 8));
        }
        // May remove a path set just above or by an earlier save, which gives restores that find a
        // program but no path.
        if (in.ConsumeBool()) stored.erase(urid(QUINTARELLO_LV2_SAMPLE_DATA));
        const LV2_Feature mapPath{LV2_STATE__mapPath, &mapPathFeature};
        const LV2_Feature* stateFeatures[] = {in.ConsumeBool() ? &mapPath : nullptr, nullptr};
        // The status is not checked, since refusing such values is a proper answer. Work scheduled
        // during the restore waits until the next block or the end of the input.
        state->restore(handle, retrieve, nullptr, 0, stateFeatures);
        break;
      }
    }
  }
  descriptor->deactivate(handle);
  // Work still queued at the end is done, as a host finishes its worker before cleanup.
  runWorker(worker, handle);
  descriptor->cleanup(handle);
  return 0;
}
