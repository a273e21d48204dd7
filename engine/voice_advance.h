#pragma once
// Moving voices on over frames that are not rendered again: frames rendered ahead of the host
// and then served, whose positions and release levels the voices must still reach.

#include <cstdint>

namespace quintarello::render {

/// What moves while a voice plays: its read position by its increment every frame, and, while
/// it is `releasing`, its release level by its decay.
struct VoiceMotion {
  double position;
  double level;
  double increment;
  double decay;
  bool releasing;
  /// The release has ended: the voice moves no more.
  bool ended = false;
};

/// Moves `count` voices (at most kVoiceCount) on by `frames` frames exactly as rendering them
/// does: on each frame a releasing voice's level is multiplied by its decay first, and when it
/// falls below the release floor the release ends there (`releasing` cleared, `ended` set, the
/// position stays); otherwise the position adds its increment.
void advance(VoiceMotion* voices, int count, std::int32_t frames);

}  // namespace quintarello::render
