#include "tools/render/part_player.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "plugin/identity.h"
#include "programs/program.h"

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
std::vector<ProgramChoice> zonelessChoices(PluginInstance& instance, const SongPart& part,
                                           std::int32_t program) {
  std::vector<ProgramChoice> choices;
  if (program >= 0) choices.push_back({-1, program});
  for (const TimedMessage& message : part.messages) {
    if (message.isProgramChange()) choices.push_back({message.bytes[0] & 0x0F, message.bytes[1]});
  }
  std::vector<ProgramChoice> zoneless;
  for (const ProgramChoice& choice : choices) {
    if (std::find(zoneless.begin(), zoneless.end(), choice) != zoneless.end()) continue;
    if (instance.programName(choice.program) == kInitialProgramName) zoneless.push_back(choice);
  }
  return zoneless;
}

}  // namespace

PartPlayer::PartPlayer(const PluginModule& module, const SongPart& part,
                       const RenderSettings& settings)
    : instance_(module, settings.host),
      part_(part),
      selectsPrograms_(settings.programChangesSelect) {
  if (settings.program >= 0) {
    if (settings.program >= instance_.programCount()) {
      throw std::runtime_error("program " + std::to_string(settings.program) +
                               " does not exist: the plug-in has " +
                               std::to_string(instance_.programCount()) + " programs");
    }
    instance_.setProgram(settings.program);
  }
  instrument_ = instance_.saysItIsAnInstrument();
  if (instance_.uniqueId() == kUniqueId) {
    zoneless_ = zonelessChoices(instance_, part, settings.program);
  }
  const auto outputs = static_cast<std::size_t>(instance_.outputCount());
  const auto frames = static_cast<std::size_t>(settings.host.blockSize);
  unheard_.assign(outputs > 2 ? outputs - 2 : 0, std::vector<float>(frames));
  blockOutputs_.resize(outputs);
  pointers_.resize(outputs);
  for (std::size_t c = 2; c < outputs; ++c) blockOutputs_[c] = unheard_[c - 2].data();
  instance_.start();
}

void PartPlayer::renderBlock(std::int64_t start, std::int32_t frames, float* left, float* right) {
  blockOutputs_[0] = left;
  if (blockOutputs_.size() > 1) blockOutputs_[1] = right;
  // Not cleared first: processReplacing overwrites every output, which is what it is for.
  std::int32_t from = 0;
  const auto& messages = part_.messages;
  while (next_ < messages.size() && messages[next_].frame < start + frames) {
    const TimedMessage& message = messages[next_++];
    auto offset = static_cast<std::int32_t>(message.frame - start);
    if (selectsPrograms_ && message.isProgramChange()) {
      if (offset > from) {
        processRange(from, offset);
        from = offset;
      }
      if (message.bytes[1] < instance_.programCount()) {
        instance_.setProgram(message.bytes[1]);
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
  instance_.process(pending_, pointers_.data(), to - from);
  pending_.clear();
}

}  // namespace quintarello::render
