/*
 * Fills a sample with noise, starts a row of notes on it and keeps that load alike from block to
 * block. Both constructors end in setUp, which prepares slot 1 and the keys before it starts the
 * notes and arms the voices. After that startBlock runs before each block: it puts the voices back
 * when enough frames have gone by, then queues the block's events.
 */
#include "render_load.h"

namespace quintarello::bench {

// owned_ is declared before the two references, so it already exists when they bind to it.
RenderLoad::RenderLoad(std::int32_t channels, int voices, VoiceState voiceState, bool extended)
    : owned_(std::make_unique<Owned>()),
      library(owned_->library),
      engine(owned_->engine),
      voiceCount(voices),
      state(voiceState) {
  setUp(channels, voices, extended);
}

RenderLoad::RenderLoad(SampleLibrary& playedLibrary, SoundEngine& playedEngine,
                       std::int32_t channels, int voices, VoiceState voiceState)
    : library(playedLibrary), engine(playedEngine), voiceCount(voices), state(voiceState) {
  setUp(channels, voices, false);
}

void RenderLoad::setUp(std::int32_t channels, int voices, bool extended) {
  Sample& sample = library.samples[1];
  sample.bitsPerSample = 16;
  sample.channels = channels;
  sample.blockAlign = static_cast<std::uint32_t>(2 * channels);
  sample.rootFrequency = kLoadRootFrequency;
  const std::size_t values =
      static_cast<std::size_t>(kLoadSampleFrames) * static_cast<std::size_t>(channels);
  SampleBytes data(values * 2);
  std::uint32_t seed = 1;
  // The seed wraps at 32 bits. Its upper half makes the 16-bit value, low byte first, because the
  // low bits of such a generator repeat after short periods.
  for (std::size_t i = 0; i < values; ++i) {
    seed = seed * 1664525u + 1013904223u;
    data[2 * i] = static_cast<std::uint8_t>(seed >> 16);
    data[2 * i + 1] = static_cast<std::uint8_t>(seed >> 24);
  }
  sample.dataBytes = static_cast<std::uint32_t>(data.size());
  sample.setData(std::move(data));
  for (int note = 0; note < 128; ++note) engine.setKeySlot(note, 1);
  engine.setVolume(0.8f);
  if (extended) {
    engine.reserveVoices();
    library.extensions = SetExtensions::plain();
    library.extensions.enabled = true;
    sample.extras.loopStart = 500;
    sample.extras.loopEnd = 1500;
    sample.extras.loop = LoopMode::kContinuous;
    sample.extras.releaseSeconds = 2.0;
    sample.extras.pan = -30.0;
    PlayZone zone;
    zone.lowKey = 0;
    zone.highKey = 127;
    zone.slot = 1;
    zones_.push_back(zone);
    PlaySettings settings = engine.published();
    // The settings carry a bare pointer into zones_, so the zone is a member, not a local, and
    // nothing is added after this.
    settings.zones = zones_.data();
    settings.zoneCount = 1;
    engine.publish(settings);
    engine.takeSettings();
  }
  // Sixteen voices take velocities 64 to 124; a seventeenth would ask for 128, past MIDI's 127.
  for (int i = 0; i < voices; ++i) engine.noteOn(kLoadFirstNote + kLoadNoteStep * i, 64 + 4 * i);
  rearm();
}

void RenderLoad::rearm() {
  for (int i = 0; i < voiceCount; ++i) {
    Voice& voice = engine.voices()[static_cast<std::size_t>(i)];
    // In a mixed load the odd voices release, eight of sixteen.
    const bool releasing =
        state == VoiceState::kReleasing || (state == VoiceState::kMixed && i % 2 == 1);
    voice.active = !releasing;
    voice.releasing = releasing;
    voice.level = 1.0;
    voice.position = 0.25 * i;
  }
}

void RenderLoad::setEventsPerBlock(int count, int frames, EventKind kind) {
  kind_ = kind;
  events_.assign(static_cast<std::size_t>(count), MidiEvent{});
  for (int i = 0; i < count; ++i) {
    MidiEvent& event = events_[static_cast<std::size_t>(i)];
    // Rounds down from an even spread: 16 events over 512 frames fall on 0, 32 and so on to 480,
    // always inside the block.
    event.frame = static_cast<std::int32_t>(static_cast<long>(i) * frames / count);
    if (kind == EventKind::kExpression) {
      event.bytes[0] = 0xB0;
      event.bytes[1] = 11;
      event.bytes[2] = static_cast<std::uint8_t>(i % 2 == 0 ? 100 : 90);
    } else if (kind == EventKind::kIgnoredController) {
      event.bytes[0] = 0xB0;
      event.bytes[1] = 1;
      event.bytes[2] = static_cast<std::uint8_t>(i % 2 == 0 ? 100 : 90);
    } else {
      event.bytes[0] = 0xE0;
    }
  }
}

const std::vector<MidiEvent>& RenderLoad::nextEvents() {
  if (kind_ == EventKind::kPitchBend) {
    // 2048 below the centre up to 2047 above, stepping by an odd number: 4096 values in turn.
    for (MidiEvent& event : events_) {
      // The step is odd and 4096 a power of two, so each value comes up once before any repeats.
      // The first is 6144 + 1229 = 7373, sent as 77 and 57. Every call moves on, so call once per
      // block.
      bendStep_ = (bendStep_ + 1229) % 4096;
      const int value = 8192 - 2048 + bendStep_;
      event.bytes[1] = static_cast<std::uint8_t>(value & 0x7F);
      event.bytes[2] = static_cast<std::uint8_t>(value >> 7);
    }
  }
  return events_;
}

void RenderLoad::queueEvents() {
  nextEvents();
  if (!events_.empty())
    engine.queueEvents(events_.data(), static_cast<std::int32_t>(events_.size()));
}

std::unique_ptr<RenderLoad> makeLoad(std::int32_t channels, int voices, VoiceState state,
                                     bool extended) {
  return std::make_unique<RenderLoad>(channels, voices, state, extended);
}

void RenderLoad::startBlock(int frames) {
  rearmFor(frames);
  queueEvents();
}

void RenderLoad::rearmFor(int frames) {
  // The count starts at kRearmFrames, so the first block rearms. Blocks of 512 then rearm every
  // second time.
  if (sinceRearm_ + frames > kRearmFrames) {
    rearm();
    sinceRearm_ = 0;
  }
  sinceRearm_ += frames;
}

}  // namespace quintarello::bench
