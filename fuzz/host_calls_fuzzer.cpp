// Bytes as a stream of host calls to one instrument, made the way a host makes them: through
// the AEffect record (dispatcher, setParameter, getParameter, processReplacing and the two
// process functions the instrument does not offer). Every buffer handed over is a heap block
// of exactly the size a host would give, so a write past it is caught. The calls are those a
// host may make under the VST 2.4 calling discipline; the pointers are always what the opcode
// takes (a host that passes garbage pointers breaks the interface, not the instrument).
// Beside it the model of the instrument (tests/model), which shares no code with it, gets the
// same calls: every frame rendered and every parameter read back must agree to the bit.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/registered_parameters.h"
#include "fuzz/fuzz_support.h"
#include "model_effect.h"
#include "plugin/sampler_effect.h"
#include "vst/aeffect.h"

namespace {

using quintarello::fuzz::check;

constexpr std::int32_t kMaxFrames = 4096;
constexpr std::int32_t kMaxEvents = 300;
constexpr std::size_t kMaxCalls = 400;
/// Frames rendered per input at most, so that no input runs into the time limit.
constexpr std::int64_t kFrameBudget = 64 * 1024;
constexpr std::size_t kGenericBytes = 512;
/// The keys that play the long sample of the fuzz SampleData's program 0.
constexpr int kLongSampleLowKey = 48;
constexpr int kLongSampleHighKey = 84;

std::intptr_t host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  switch (opcode) {
    case vst::audioMasterVersion:
      return vst::kVstVersion;
    case vst::audioMasterWantMidi:
      return 1;
    default:
      return 0;
  }
}

// What a host passes in `ptr` for each opcode, and how large a text it may expect back.
enum class Pointer { kGeneric, kTextOut, kTextIn, kEvents, kSpeakers };
struct Shape {
  Pointer pointer;
  std::size_t bytes;  // the text buffer's size for kTextOut
};

Shape shapeOf(std::int32_t opcode) {
  switch (opcode) {
    case vst::effGetProgramName:
    case vst::effGetProgramNameIndexed:
      return {Pointer::kTextOut, vst::kVstMaxProgNameLen + 1};
    case vst::effGetParamLabel:
    case vst::effGetParamDisplay:
    case vst::effGetParamName:
      return {Pointer::kTextOut, vst::kVstMaxParamStrLen + 1};
    case vst::effGetEffectName:
      return {Pointer::kTextOut, vst::kVstMaxEffectNameLen + 1};
    case vst::effGetVendorString:
      return {Pointer::kTextOut, vst::kVstMaxVendorStrLen + 1};
    case vst::effGetProductString:
      return {Pointer::kTextOut, vst::kVstMaxProductStrLen + 1};
    case vst::effGetErrorText:
      return {Pointer::kTextOut, 256};
    case vst::effSetProgramName:
    case vst::effCanDo:
    case vst::effString2Parameter:
      return {Pointer::kTextIn, 0};
    case vst::effProcessEvents:
      return {Pointer::kEvents, 0};
    case vst::effGetSpeakerArrangement:
    case vst::effSetSpeakerArrangement:
      return {Pointer::kSpeakers, 0};
    default:
      return {Pointer::kGeneric, 0};
  }
}

// Texts the instrument must end with a zero inside the host's buffer whenever it writes one.
bool answersWithText(std::int32_t opcode, std::intptr_t answer) {
  switch (opcode) {
    case vst::effGetProgramName:
    case vst::effGetParamLabel:
    case vst::effGetParamDisplay:
    case vst::effGetParamName:
      return true;
    case vst::effGetProgramNameIndexed:
    case vst::effGetEffectName:
    case vst::effGetVendorString:
    case vst::effGetProductString:
      return answer != 0;
    default:
      return false;
  }
}

std::int32_t pickIndex(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-2, 130)
                          : in.ConsumeIntegral<std::int32_t>();
}

// Mostly one of the two parameters, as hosts automate them.
std::int32_t pickParameter(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
    case 1:
      return 0;
    case 2:
    case 3:
      return 1;
    default:
      return pickIndex(in);
  }
}

// MIDI bytes: half the time a message the instrument acts on (notes, mostly of the keys its
// long sample plays, the controllers it answers, pitch bend) on any channel, else any bytes.
void pickMidi(FuzzedDataProvider& in, char (&midiData)[4]) {
  for (char& byte : midiData) byte = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
  if (in.ConsumeBool()) return;
  static constexpr int kKinds[] = {0x90, 0x90, 0x80, 0xB0, 0xB0, 0xE0};
  static constexpr int kControllers[] = {7, 7, 11, 6, 38, 100, 101, 120, 123};
  const int kind = kKinds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKinds) - 1)];
  midiData[0] = static_cast<char>(kind | (midiData[0] & 0x0F));
  if (kind != 0xB0 && kind != 0xE0 && in.ConsumeBool()) {
    midiData[1] =
        static_cast<char>(in.ConsumeIntegralInRange(kLongSampleLowKey, kLongSampleHighKey));
  }
  if (kind == 0xB0 && in.ConsumeBool()) {
    midiData[1] = static_cast<char>(
        kControllers[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kControllers) - 1)]);
  }
}

float pickFloat(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      return in.ConsumeFloatingPointInRange(-0.5f, 1.5f);
    case 1:
      return in.ConsumeFloatingPoint<float>();
    default: {
      // Any bit pattern: NaNs, infinities, denormals.
      const auto bits = in.ConsumeIntegral<std::uint32_t>();
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
}

// A block's event list: MIDI events of arbitrary bytes and offsets, now and then another type.
class EventList {
 public:
  explicit EventList(FuzzedDataProvider& in) {
    const auto count = in.ConsumeIntegralInRange<std::int32_t>(0, kMaxEvents);
    for (std::int32_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
      auto event = std::make_unique<vst::VstMidiEvent>();
      event->type = in.ConsumeProbability<float>() < 0.9f ? vst::kVstMidiType
                                                          : in.ConsumeIntegral<std::int32_t>();
      event->byteSize =
          in.ConsumeBool() ? sizeof(vst::VstMidiEvent) : in.ConsumeIntegral<std::int32_t>();
      event->deltaFrames = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(0, kMaxFrames)
                                            : in.ConsumeIntegral<std::int32_t>();
      event->flags = in.ConsumeIntegral<std::int32_t>();
      pickMidi(in, event->midiData);
      event->detune = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
      events_.push_back(std::move(event));
    }
    // Now and then the events come round several times, making a list up to longer than the
    // room the instrument's queue reserves.
    const std::size_t rounds =
        in.ConsumeProbability<float>() < 0.1f ? in.ConsumeIntegralInRange<std::size_t>(2, 70) : 1;
    const std::size_t entries = events_.size() * rounds;
    // The list's pointer array really holds numEvents entries, however many are declared.
    storage_.resize(sizeof(vst::VstEvents) + entries * sizeof(vst::VstEvent*));
    auto* list = reinterpret_cast<vst::VstEvents*>(storage_.data());
    list->numEvents = static_cast<std::int32_t>(entries);
    auto** pointers = list->events;
    for (std::size_t i = 0; i < entries; ++i) {
      pointers[i] = reinterpret_cast<vst::VstEvent*>(events_[i % events_.size()].get());
    }
  }
  vst::VstEvents* list() { return reinterpret_cast<vst::VstEvents*>(storage_.data()); }

 private:
  std::vector<std::unique_ptr<vst::VstMidiEvent>> events_;
  std::vector<std::uint8_t> storage_;
};

// One dispatcher call, never effClose (closing ends the stream: the record dies with it),
// made to the instrument and the model alike. An event list is freed as soon as the call
// returns: the instrument keeps copies.
void dispatch(vst::AEffect* record, vst::AEffect* model, FuzzedDataProvider& in) {
  // A quarter of the calls hand over events, as a host does before every block.
  std::int32_t opcode = vst::effProcessEvents;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      break;
    case 1:
      opcode = in.ConsumeIntegral<std::int32_t>();
      break;
    default:
      opcode = in.ConsumeIntegralInRange<std::int32_t>(0, 80);
      break;
  }
  if (opcode == vst::effClose) opcode = vst::effGetProgram;
  const std::int32_t index = pickIndex(in);
  std::intptr_t value = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::intptr_t>(-2, 130)
                                         : in.ConsumeIntegral<std::intptr_t>();
  const float opt = pickFloat(in);
  const bool nullPointer = in.ConsumeProbability<float>() < 0.05f;
  const Shape shape = shapeOf(opcode);

  std::intptr_t answer = 0;
  switch (shape.pointer) {
    case Pointer::kTextOut: {
      // Filled with garbage first, as a host's stack buffer would be.
      auto text = std::make_unique<char[]>(shape.bytes);
      std::memset(text.get(), 0x5A, shape.bytes);
      answer =
          record->dispatcher(record, opcode, index, value, nullPointer ? nullptr : text.get(), opt);
      auto modelText = std::make_unique<char[]>(shape.bytes);
      model->dispatcher(model, opcode, index, value, nullPointer ? nullptr : modelText.get(), opt);
      if (!nullPointer && answersWithText(opcode, answer)) {
        check(std::memchr(text.get(), '\0', shape.bytes) != nullptr, "a text without its zero");
      }
      break;
    }
    case Pointer::kTextIn: {
      const std::string text = in.ConsumeRandomLengthString(64);
      auto copy = std::make_unique<char[]>(text.size() + 1);
      std::memcpy(copy.get(), text.c_str(), text.size() + 1);
      answer =
          record->dispatcher(record, opcode, index, value, nullPointer ? nullptr : copy.get(), opt);
      model->dispatcher(model, opcode, index, value, nullPointer ? nullptr : copy.get(), opt);
      break;
    }
    case Pointer::kEvents: {
      auto events = std::make_unique<EventList>(in);
      answer = record->dispatcher(record, opcode, index, value,
                                  nullPointer ? nullptr : events->list(), opt);
      model->dispatcher(model, opcode, index, value, nullPointer ? nullptr : events->list(), opt);
      if (!nullPointer) check(answer == 1, "effProcessEvents did not answer 1");
      break;
    }
    case Pointer::kSpeakers: {
      // Both `value` and `ptr` point at a speaker-arrangement pointer.
      auto arrangements = std::make_unique<std::uint8_t[]>(2 * kGenericBytes);
      void* inputs = arrangements.get();
      void* outputs = arrangements.get() + kGenericBytes;
      answer = record->dispatcher(record, opcode, index, reinterpret_cast<std::intptr_t>(&inputs),
                                  &outputs, opt);
      break;
    }
    case Pointer::kGeneric: {
      auto block = std::make_unique<std::uint8_t[]>(kGenericBytes);
      answer = record->dispatcher(record, opcode, index, value, nullPointer ? nullptr : block.get(),
                                  opt);
      model->dispatcher(model, opcode, index, value, nullPointer ? nullptr : block.get(), opt);
      break;
    }
  }
  if (opcode == vst::effGetProgram) {
    check(answer >= 0 && answer < record->numPrograms, "current program outside the bank");
  }
}

void process(vst::AEffect* record, vst::AEffect* model, FuzzedDataProvider& in,
             std::int64_t& framesLeft) {
  std::int32_t frames = in.ConsumeProbability<float>() < 0.05f
                            ? in.ConsumeIntegral<std::int32_t>() % (kMaxFrames + 1)
                            : in.ConsumeIntegralInRange<std::int32_t>(0, kMaxFrames);
  if (frames > framesLeft) frames = static_cast<std::int32_t>(framesLeft);
  if (frames > 0) framesLeft -= frames;
  const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 0;
  // Exactly as long as the block (one float for an empty one), so a write past it is caught.
  auto left = std::make_unique<float[]>(length + (length == 0));
  auto right = std::make_unique<float[]>(length + (length == 0));
  float* outputs[] = {left.get(), right.get()};
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: {
      double* doubles[] = {nullptr, nullptr};
      auto l = std::make_unique<double[]>(length + 1);
      auto r = std::make_unique<double[]>(length + 1);
      doubles[0] = l.get();
      doubles[1] = r.get();
      record->processDoubleReplacing(record, nullptr, doubles, frames);
      break;
    }
    case 1:
      record->process(record, nullptr, outputs, frames);
      break;
    default: {
      record->processReplacing(record, nullptr, outputs, frames);
      auto modelLeft = std::make_unique<float[]>(length + (length == 0));
      auto modelRight = std::make_unique<float[]>(length + (length == 0));
      float* modelOutputs[] = {modelLeft.get(), modelRight.get()};
      model->processReplacing(model, nullptr, modelOutputs, frames);
      for (std::size_t k = 0; k < length; ++k) {
        if (std::memcmp(&left[k], &modelLeft[k], sizeof(float)) != 0 ||
            std::memcmp(&right[k], &modelRight[k], sizeof(float)) != 0) {
          std::fprintf(stderr, "frame %zu of %d: left %.9g, model %.9g; right %.9g, model %.9g\n",
                       k, frames, static_cast<double>(left[k]), static_cast<double>(modelLeft[k]),
                       static_cast<double>(right[k]), static_cast<double>(modelRight[k]));
          check(false, "a frame that differs from the model's");
        }
      }
      break;
    }
  }
}

// The SampleData beside this program, which the instrument reads too.
const std::string& dataDirectory() {
  static const std::string directory =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "SampleData").string();
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quintarello::fuzz::muteUserMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The module-wide registered-parameter state starts afresh, so each input replays alike.
  quintarello::resetRegisteredParameters();
  quintarello::model::InstrumentModel::resetRegisteredParameters();
  quintarello::model::ModelEffect modelEffect(dataDirectory());
  vst::AEffect* model = modelEffect.effect();
  vst::AudioEffect* created = quintarello::createEffectInstance(in.ConsumeBool() ? host : nullptr);
  check(created != nullptr, "no instrument");
  vst::AEffect* record = created->getAeffect();
  check(record->magic == vst::kEffectMagic && record->object == created, "a broken record");

  std::int64_t framesLeft = kFrameBudget;
  for (std::size_t call = 0; call < kMaxCalls && in.remaining_bytes() > 0; ++call) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0:
      case 1:
        dispatch(record, model, in);
        break;
      case 2: {
        const std::int32_t index = pickParameter(in);
        // Mostly a value in the range hosts send, which leaves the voices audible.
        const float value =
            in.ConsumeProbability<float>() < 0.75f ? in.ConsumeProbability<float>() : pickFloat(in);
        record->setParameter(record, index, value);
        model->setParameter(model, index, value);
        if (index == 0) {
          // The volume reads back bit for bit, whatever the host wrote.
          const float back = record->getParameter(record, 0);
          check(std::memcmp(&back, &value, sizeof value) == 0, "volume not read back as written");
        }
        break;
      }
      case 3: {
        const std::int32_t index = pickIndex(in);
        const float value = record->getParameter(record, index);
        if (index < 0 || index >= record->numParams)
          check(value == 0.0f, "a parameter beyond the two");
        const float expected = model->getParameter(model, index);
        check(std::memcmp(&value, &expected, sizeof value) == 0,
              "a parameter that reads back otherwise than the model's");
        break;
      }
      default:
        process(record, model, in, framesLeft);
        break;
    }
  }
  check(record->dispatcher(record, vst::effClose, 0, 0, nullptr, 0.0f) == 1, "effClose failed");
  return 0;
}
