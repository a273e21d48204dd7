#include "host_script.h"

#include <algorithm>

namespace quintarello::test {

namespace {

constexpr int kControlChange = 0xB0;

}  // namespace

std::int32_t HostScript::blockFrames() {
  const int power = random_.below(13);  // 1 .. 4096
  const std::int32_t low = 1 << power;
  const std::int32_t frames = low + (power == 12 ? 0 : random_.below(low));
  return std::min<std::int32_t>(frames, 4096);
}

int HostScript::note() {
  // Most notes come from two octaves around the middle, so that note offs find them held.
  return random_.chance(700) ? 48 + random_.below(24) : random_.below(128);
}

void HostScript::add(SoakEvents& events, std::int32_t frames) {
  const std::int32_t at = random_.below(frames);
  const int channel = random_.below(16);
  const int kind = random_.below(100);
  if (kind < 30) {
    const int key = note();
    recent_[recentNext_++ % 16] = key;
    // A velocity of 0 is a note off.
    events.midi(at, 0x90 | channel, key, random_.chance(50) ? 0 : 1 + random_.below(127));
  } else if (kind < 50) {
    const int key = random_.chance(800) ? recent_[random_.below(16)] : note();
    events.midi(at, 0x80 | channel, key, random_.below(128));
  } else if (kind < 55) {
    events.midi(at, kControlChange | channel, 7, random_.below(128));
  } else if (kind < 60) {
    events.midi(at, kControlChange | channel, 11, random_.below(128));
  } else if (kind < 62) {
    events.midi(at, kControlChange | channel, random_.chance(500) ? 123 : 120, 0);
  } else if (kind < 66) {
    // The registered parameter "pitch-bend range", set through data entry; now and then
    // another parameter number, or the data entry alone.
    const bool bendRange = random_.chance(800);
    if (!events.full() && random_.chance(900))
      events.midi(at, kControlChange | channel, 101, bendRange ? 0 : random_.below(128));
    if (!events.full() && random_.chance(900))
      events.midi(at, kControlChange | channel, 100, bendRange ? 0 : random_.below(128));
    if (!events.full())
      events.midi(at, kControlChange | channel, 6,
                  random_.chance(800) ? random_.below(25) : random_.below(128));
    if (!events.full() && random_.chance(500))
      events.midi(at, kControlChange | channel, 38, random_.below(128));
  } else if (kind < 72) {
    events.midi(at, kControlChange | channel, random_.below(128), random_.below(128));
  } else if (kind < 82) {
    const int value = random_.chance(100) ? 8192 : random_.below(16384);
    events.midi(at, 0xE0 | channel, value & 0x7F, value >> 7);
  } else if (kind < 85) {
    events.midi(at, 0xC0 | channel, random_.below(128), 0);  // program change as MIDI
  } else if (kind < 88) {
    events.midi(at, (random_.chance(500) ? 0xD0 : 0xA0) | channel, random_.below(128),
                random_.below(128));
  } else if (kind < 91) {
    // System messages, and data bytes with their top bit set (only the low 7 bits count).
    if (random_.chance(500)) {
      events.midi(at, 0xF0 | random_.below(16), random_.below(256), random_.below(256));
    } else {
      events.midi(at, 0x80 | random_.below(128), random_.below(256), random_.below(256));
    }
  } else if (kind < 95) {
    events.sysEx(at, 1 + random_.below(4096));
  } else {
    static constexpr std::int32_t kTypes[] = {0, 2, 3, 4, 5, 7, 99, -1};
    events.other(kTypes[random_.below(8)], random_.chance(500) ? 32 : random_.below(64), at,
                 random_.next());
  }
}

void HostScript::fill(SoakEvents& events, std::int32_t frames) {
  events.clear();
  const int size = random_.below(1000);
  int count = 0;
  if (size < 600) {
    count = 0;
  } else if (size < 850) {
    count = 1 + random_.below(4);
  } else if (size < 950) {
    count = 5 + random_.below(28);
  } else if (size < 990) {
    count = 33 + random_.below(224);
  } else if (random_.chance(800)) {
    count = 257 + random_.below(2048 - 256);
  } else {
    // Longer than the module's queue reserves (16,384), now and then.
    count = 2049 + random_.below(SoakEvents::kCapacity - 2048);
  }
  while (events.size() < count && !events.full()) add(events, frames);
  if (events.size() == 0) return;
  if (random_.chance(900)) {
    // In order, as hosts send them: frames drawn again and sorted.
    std::int32_t deltas[SoakEvents::kCapacity];
    for (int i = 0; i < events.size(); ++i) deltas[i] = random_.below(frames);
    std::sort(deltas, deltas + events.size());
    for (int i = 0; i < events.size(); ++i) events.setDelta(i, deltas[i]);
  } else {
    // Out of order, before the block or past its end.
    for (int i = 0; i < events.size(); ++i) {
      const int where = random_.below(10);
      events.setDelta(i, where == 0   ? -1 - random_.below(1000)
                         : where == 1 ? frames + random_.below(5000)
                         : where == 2 ? (random_.chance(500) ? INT32_MIN : INT32_MAX)
                                      : random_.below(frames));
    }
  }
}

}  // namespace quintarello::test
