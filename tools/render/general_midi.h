#pragma once
// Which program each of a part's program changes selects, as a General MIDI player does it on a
// set laid out as an imported General MIDI set is: programs 0..127 the melodic presets of bank
// 0, program 128 the drum kit.

#include <cstdint>
#include <vector>

#include "tools/render/song_schedule.h"

namespace quintarello::render {

/// The drum kit of a General MIDI set.
inline constexpr int kDrumKitProgram = 128;
/// The channel (0-based) that General MIDI gives to the drums: MIDI channel 10.
inline constexpr int kDrumChannel = 9;

/// True when the bank select MSB (controller 0) names a drum bank: 120 (General MIDI 2's
/// rhythm bank), 126 and 127 (XG's sound-effect and drum kits). The LSB (controller 32) chooses
/// among variations of a bank (GS maps, XG voices) and never drum against melody.
bool isDrumBank(int bankMsb);

struct ProgramPlan {
  /// The program selected before the part's first frame, or -1 for none.
  int initial = -1;
  /// For each message of the part: the program its program change selects, or -1 (not a
  /// program change, or one that selects nothing).
  std::vector<std::int16_t> atMessage;
};

/// The programs `part` selects. `startProgram` is --program (-1: none), selected first.
/// Without `generalMidi` each program change selects the program it names. With it, the drum
/// channel selects kDrumKitProgram before its first frame and keeps it (its program changes
/// choose among kits a set of one kit does not have); on any other channel a program change
/// selects the program it names, or kDrumKitProgram while the last bank select MSB before it
/// names a drum bank (a bank select acts at the next program change, as MIDI has it).
ProgramPlan planPrograms(const SongPart& part, bool generalMidi, int startProgram);

}  // namespace quintarello::render
