/*
 * Drives a loaded plug-in module and the model with identical calls and reports the first
 * difference as text, an empty string meaning agreement. Parameters, programs and events go to
 * both sides before a block is rendered on each and compared. Event lists are overwritten after
 * both sides have received them, and a running frame count places a mismatch within the whole run.
 */
#include "module_and_model.h"

#include <cstdio>
#include <cstring>

namespace quintarello::test {

namespace {

// The callback ignores the effect pointer, so it can answer while the entry point is still
// building the record.
std::intptr_t host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  switch (opcode) {
    case vst::audioMasterVersion:
      return 2400;
    case vst::audioMasterWantMidi:
      return 1;
    default:
      return 0;
  }
}

std::intptr_t dispatch(vst::AEffect* effect, std::int32_t opcode, std::int32_t index = 0,
                       std::intptr_t value = 0, void* ptr = nullptr) {
  return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
}

}  // namespace

// Returns the object itself so that calls can be chained. Adding an event may move the stored
// ones, so a list taken earlier must not be used afterwards.
HostEvents& HostEvents::midi(std::int32_t frame, int status, int data1, int data2) {
  vst::VstMidiEvent event{};
  event.type = vst::kVstMidiType;
  event.byteSize = sizeof event;
  event.deltaFrames = frame;
  event.midiData[0] = static_cast<char>(status);
  event.midiData[1] = static_cast<char>(data1);
  event.midiData[2] = static_cast<char>(data2);
  events_.push_back(event);
  return *this;
}

vst::VstEvents* HostEvents::list() {
  // The entries follow the header in one block, so the storage is sized for the struct plus one
  // pointer per event. The list points into this object and is rebuilt at each call.
  storage_.assign(sizeof(vst::VstEvents) + events_.size() * sizeof(vst::VstEvent*), 0);
  auto* list = reinterpret_cast<vst::VstEvents*>(storage_.data());
  list->numEvents = static_cast<std::int32_t>(events_.size());
  vst::VstEvent** entries = list->events;  // declared with two, holding numEvents
  for (std::size_t i = 0; i < events_.size(); ++i)
    entries[i] = reinterpret_cast<vst::VstEvent*>(&events_[i]);
  return list;
}

void HostEvents::scribble() {
  // All notes on at full velocity, at frame 0: loud if anyone still reads them.
  for (vst::VstMidiEvent& event : events_) {
    event.deltaFrames = 0;
    event.midiData[0] = static_cast<char>(0x90);
    event.midiData[2] = 127;
  }
}

LoadedModule::LoadedModule(const std::filesystem::path& directory) {
  const std::filesystem::path copy = copyModule(QUINTARELLO_MODULE_PATH, directory, "Brevandor.so");
  module_ = std::make_unique<PluginModule>(copy.string());
  // Keeps the loader's message both when loading fails and when the entry point is absent.
  if (!module_->isLoaded() || module_->entryPoint() == nullptr) error_ = module_->error();
}

// Needs a module with an entry point. The effect is opened before it is switched on, and a null
// from the entry point is passed on to the caller.
vst::AEffect* LoadedModule::create() {
  vst::AEffect* effect = module_->entryPoint()(&host);
  if (effect == nullptr) return nullptr;
  dispatch(effect, vst::effOpen);
  dispatch(effect, vst::effMainsChanged, 0, 1);
  return effect;
}

// The LoadedModule must outlive this object, whose effect runs that module's code. The effect may
// be null here, and the destructor allows for that, but the calls that drive or compare the two
// sides need it present.
ModuleAndModel::ModuleAndModel(LoadedModule& module, const std::filesystem::path& dataDirectory)
    : module_(module.create()), model_(dataDirectory.string()) {}

ModuleAndModel::~ModuleAndModel() {
  if (module_ != nullptr) dispatch(module_, vst::effClose);
}

void ModuleAndModel::setParameter(std::int32_t index, float value) {
  module_->setParameter(module_, index, value);
  model_.effect()->setParameter(model_.effect(), index, value);
}

void ModuleAndModel::setProgram(std::intptr_t program) {
  dispatch(module_, vst::effSetProgram, 0, program);
  dispatch(model_.effect(), vst::effSetProgram, 0, program);
}

void ModuleAndModel::processEvents(HostEvents& events) {
  dispatch(module_, vst::effProcessEvents, 0, 0, events.list());
  dispatch(model_.effect(), vst::effProcessEvents, 0, 0, events.list());
  // Must come after both dispatches, since both lists point at the same events and the model would
  // otherwise receive the overwritten ones.
  events.scribble();
}

std::string ModuleAndModel::render(std::int32_t frames) {
  // At least one place is allocated, so a block of zero or negative length still has a sample to
  // compare and shows a write by just one side.
  const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 1;
  float* moduleOut[2];
  float* modelOut[2];
  for (int c = 0; c < 2; ++c) {
    // Whatever the buffers held must not show through.
    moduleOut_[c].assign(length, 1234.5f);
    modelOut_[c].assign(length, 1234.5f);
    moduleOut[c] = moduleOut_[c].data();
    modelOut[c] = modelOut_[c].data();
  }
  module_->processReplacing(module_, nullptr, moduleOut, frames);
  model_.effect()->processReplacing(model_.effect(), nullptr, modelOut, frames);
  // Taken before the count advances: after a first block of 64 frames, a mismatch at k = 3 is
  // reported as frame 67 in all.
  const std::int64_t first = frames_;
  if (frames > 0) frames_ += frames;
  for (std::size_t k = 0; k < length; ++k) {
    for (int c = 0; c < 2; ++c) {
      // Comparing bytes tells 0.0 from -0.0 and lets identical NaN patterns match, neither of
      // which == would do. Going frame by frame across both channels finds the earliest differing
      // frame.
      if (std::memcmp(&moduleOut[c][k], &modelOut[c][k], sizeof(float)) != 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "channel %d, frame %zu of a %d-frame block (frame %lld in all): module "
                      "%.9g, model %.9g",
                      c, k, frames, static_cast<long long>(first) + static_cast<long long>(k),
                      static_cast<double>(moduleOut[c][k]), static_cast<double>(modelOut[c][k]));
        return text;
      }
    }
  }
  return "";
}

std::string ModuleAndModel::sameAnswers() {
  vst::AEffect* model = model_.effect();
  for (int index = 0; index < 2; ++index) {
    const float a = module_->getParameter(module_, index);
    const float b = model->getParameter(model, index);
    if (std::memcmp(&a, &b, sizeof a) != 0) {
      return "parameter " + std::to_string(index) + " reads " + std::to_string(a) + ", model " +
             std::to_string(b);
    }
    // Zeroed buffers keep both texts terminated and comparable even if a side writes nothing.
    char textA[64] = {};
    char textB[64] = {};
    dispatch(module_, vst::effGetParamDisplay, index, 0, textA);
    dispatch(model, vst::effGetParamDisplay, index, 0, textB);
    if (std::strcmp(textA, textB) != 0) {
      return "parameter " + std::to_string(index) + " shows '" + textA + "', model '" + textB + "'";
    }
  }
  // Compared last, so a program mismatch is reported only when both parameters and their texts
  // agree.
  const std::intptr_t program = dispatch(module_, vst::effGetProgram);
  if (program != dispatch(model, vst::effGetProgram))
    return "program " + std::to_string(program) + " differs";
  return "";
}

}  // namespace quintarello::test
