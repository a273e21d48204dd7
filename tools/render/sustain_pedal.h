#pragma once
// The sustain pedal (controller 64) played by the renderer for an instrument that ignores it:
// each note-off that comes while its channel's pedal is down is held back and sent when the
// pedal comes up, so that a piano part written with the pedal sounds as it was played.

#include <vector>

#include "tools/render/song_schedule.h"

namespace quintarello::render {

/// Rewrites every part's messages, channel by channel:
/// - a pedal value of 64 or more puts the pedal down; below 64 lifts it, and every held
///   note-off is sent there, before the controller message, in ascending key order;
/// - a note-off (0x8n, or 0x9n with velocity 0) while the pedal is down is held instead;
/// - a note-on of a key whose note-off is held sends that note-off just before it, as a key
///   struck again ends its sustained sound;
/// - all-sound-off (120) and all-notes-off (123) forget the held note-offs, as they stop
///   every note anyway; reset-all-controllers (121) lifts the pedal;
/// - note-offs still held at the part's last message are sent after it, on its frame.
/// Controller 64 itself is passed on, for plug-ins that do honour it. Frames never change.
void holdNotesWhilePedalDown(std::vector<SongPart>& parts);

}  // namespace quintarello::render
