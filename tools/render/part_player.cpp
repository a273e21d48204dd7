#include "tools/render/part_player.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "plugin/identity.h"
#include "programs/program.h"
#include "tools/render/general_midi.h"
#include "tools/render/song_renderer.h"

namespace quintarello::render {

namespace {

vst::VstMidiEvent midiEvent(const TimedMessage& message, std::int32_t deltaFrames) {
  vst::VstMidiEvent event{};
  event.type = vst::kVstMidiType;
  event.byteSize = sizeof(vst::VstMidiEvent);
  event.deltaFrames = deltaFrames;
  for (int i = 0; i < 3; ++i) {
    event.midiData[i] = static_cast<char>(i < message.size ? message.bytes[i] : 0);
  }
  return event;
}

// Our instrument tells the host no zone counts, but a program that no block of its program file
// reached keeps the name it starts with, and such a program holds no zones. (A program the
// file names but gives no zone line is not caught; its name says nothing either way.)
bool holdsNoZones(PluginInstance& instance, int program) {
  return instance.programName(program) == kInitialProgramName;
}

std::vector<ProgramChoice> zonelessChoices(PluginInstance& instance, const SongPart& part,
                                           const ProgramPlan& plan, std::int32_t startProgram) {
  std::vector<ProgramChoice> choices;
  // A starting program is --program's (warned of as such), or the kit a General MIDI drum
  // channel starts on (warned of as that channel's).
  if (plan.initial >= 0) {
    choices.push_back({plan.initial == startProgram ? -1 : part.channel, plan.initial});
  }
  for (std::size_t i = 0; i < part.messages.size(); ++i) {
    if (plan.atMessage[i] >= 0) {
      choices.push_back({part.messages[i].bytes[0] & 0x0F, plan.atMessage[i]});
    }
  }
  std::vector<ProgramChoice> zoneless;
  for (const ProgramChoice& choice : choices) {
    if (std::find(zoneless.begin(), zoneless.end(), choice) != zoneless.end()) continue;
    if (holdsNoZones(instance, choice.program)) zoneless.push_back(choice);
  }
  return zoneless;
}

// The automatic choice: our instrument with a drum kit where an imported General MIDI set has
// it. The demo set and hand-written sets, which have none there, keep their own layout.
bool looksLikeGeneralMidiSet(PluginInstance& instance) {
  return instance.uniqueId() == kUniqueId && instance.programCount() > kDrumKitProgram &&
         !holdsNoZones(instance, kDrumKitProgram);
}

}  // namespace

PartPlayer::PartPlayer(const PluginModule& module, const SongPart& part,
                       const RenderSettings& settings)
    : PartPlayer(std::make_shared<PluginInstance>(module, settings.host), part, settings) {}

PartPlayer::PartPlayer(std::shared_ptr<PluginInstance> made, const SongPart& part,
                       const RenderSettings& settings)
    : instance_(std::move(made)), part_(part), selectsPrograms_(settings.programChangesSelect) {
  PluginInstance& instance = *instance_;
  if (settings.program >= 0 && settings.program >= instance.programCount()) {
    throw std::runtime_error("program " + std::to_string(settings.program) +
                             " does not exist: the plug-in has " +
                             std::to_string(instance.programCount()) + " programs");
  }
  generalMidi_ =
      selectsPrograms_ &&
      (settings.generalMidi == GeneralMidi::kOn ||
       (settings.generalMidi == GeneralMidi::kAuto && looksLikeGeneralMidiSet(instance)));
  plan_ = planPrograms(part, generalMidi_, settings.program);
  if (plan_.initial >= 0) {
    if (plan_.initial < instance.programCount()) {
      instance.setProgram(plan_.initial);
    } else {
      ++ignored_;
    }
  }
  instrument_ = instance.saysItIsAnInstrument();
  if (instance.uniqueId() == kUniqueId) {
    zoneless_ = zonelessChoices(instance, part, plan_, settings.program);
  }
  const auto outputs = static_cast<std::size_t>(instance.outputCount());
  const auto frames = static_cast<std::size_t>(settings.host.blockSize);
  unheard_.assign(outputs > 2 ? outputs - 2 : 0, std::vector<float>(frames));
  blockOutputs_.resize(outputs);
  pointers_.resize(outputs);
  for (std::size_t c = 2; c < outputs; ++c) blockOutputs_[c] = unheard_[c - 2].data();
  instance.start();
}

void PartPlayer::renderBlock(std::int64_t start, std::int32_t frames, float* left, float* right) {
  blockOutputs_[0] = left;
  if (blockOutputs_.size() > 1) blockOutputs_[1] = right;
  // Not cleared first: processReplacing overwrites every output, which is what it is for.
  std::int32_t from = 0;
  const auto& messages = part_.messages;
  while (next_ < messages.size() && messages[next_].frame < start + frames) {
    const std::size_t index = next_++;
    const TimedMessage& message = messages[index];
    auto offset = static_cast<std::int32_t>(message.frame - start);
    if (selectsPrograms_ && message.isProgramChange()) {
      const int program = plan_.atMessage[index];
      if (program < 0) continue;
      if (offset > from) {
        processRange(from, offset);
        from = offset;
      }
      if (program < instance_->programCount()) {
        instance_->setProgram(program);
      } else {
        ++ignored_;
      }
    } else {
      pending_.push_back(midiEvent(message, offset - from));
    }
  }
  processRange(from, frames);
}

void PartPlayer::processRange(std::int32_t from, std::int32_t to) {
  if (to <= from) return;
  for (std::size_t c = 0; c < blockOutputs_.size(); ++c) pointers_[c] = blockOutputs_[c] + from;
  instance_->process(pending_, pointers_.data(), to - from);
  pending_.clear();
}

}  // namespace quintarello::render
