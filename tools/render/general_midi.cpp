/*
 * Walks a part's messages once, in order, carrying the latest bank select MSB forward, and records
 * beside each message the program it selects.
 */
#include "tools/render/general_midi.h"

namespace quintarello::render {

namespace {

constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kBankSelectMsb = 0;

}  // namespace

bool isDrumBank(int bankMsb) {
  return bankMsb == 120 || bankMsb == 126 || bankMsb == 127;
}

ProgramPlan planPrograms(const SongPart& part, bool generalMidi, int startProgram) {
  ProgramPlan plan;
  plan.initial = startProgram;
  plan.atMessage.assign(part.messages.size(), -1);
  const bool drums = generalMidi && part.channel == kDrumChannel;
  if (drums) plan.initial = kDrumKitProgram;
  int bankMsb = 0;
  for (std::size_t i = 0; i < part.messages.size(); ++i) {
    const TimedMessage& message = part.messages[i];
    if ((message.bytes[0] & 0xF0) == kControlChange && message.bytes[1] == kBankSelectMsb) {
      bankMsb = message.bytes[2];
    } else if (message.isProgramChange() && !drums) {
      // With generalMidi, bank MSB 120 followed by program change 5 gives 128; without it, 5. The
      // bank stays in force for later program changes until another bank select.
      plan.atMessage[i] = static_cast<std::int16_t>(
          generalMidi && isDrumBank(bankMsb) ? kDrumKitProgram : message.bytes[1]);
    }
  }
  return plan;
}

}  // namespace quintarello::render
