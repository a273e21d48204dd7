// The host's VST event lists as the engine's events: which entries count, in what order, and
// a list longer than the engine's queue read in place until the block that follows it ends.

#include "plugin/vst_event_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "base/constants.h"
#include "platform/user_message.h"
#include "plugin/sampler_effect.h"
#include "support/midi_event.h"

namespace quintarello {
namespace {

// A list whose pointer array really holds every entry; null entries stay null.
struct HostList {
  explicit HostList(std::vector<vst::VstMidiEvent> given, std::vector<bool> nulls = {})
      : events(std::move(given)) {
    storage.assign(offsetof(vst::VstEvents, events) + (events.size() + 2) * sizeof(vst::VstEvent*),
                   0);
    list()->numEvents = static_cast<std::int32_t>(events.size());
    auto* entries =
        reinterpret_cast<vst::VstEvent**>(storage.data() + offsetof(vst::VstEvents, events));
    for (std::size_t i = 0; i < events.size(); ++i) {
      const bool null = i < nulls.size() && nulls[i];
      entries[i] = null ? nullptr : reinterpret_cast<vst::VstEvent*>(&events[i]);
    }
  }
  vst::VstEvents* list() { return reinterpret_cast<vst::VstEvents*>(storage.data()); }
  std::vector<vst::VstMidiEvent> events;
  std::vector<std::uint8_t> storage;
};

TEST(VstEventReader, TakesTheMidiEventsInListOrderAndSkipsEverythingElse) {
  std::vector<vst::VstMidiEvent> events;
  for (int i = 0; i < 9; ++i) events.push_back(test::midiEvent(10 * i, 0x90 + i, 60 + i, 0x80 + i));
  events[2].type = vst::kVstSysExType;
  events[5].type = 99;
  events[6].byteSize = 7;  // not looked at
  HostList host(events, {false, false, false, true});

  VstEventReader reader;
  reader.reset(host.list());
  MidiEvent read[16];
  // Room for two at a time, as a full queue reads on.
  std::vector<MidiEvent> all;
  for (std::int32_t n; (n = reader.read(read, 2)) > 0;) {
    all.insert(all.end(), read, read + n);
    if (n < 2) break;
  }
  const std::vector<int> expected = {0, 1, 4, 6, 7, 8};
  ASSERT_EQ(all.size(), expected.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    const int i = expected[k];
    EXPECT_EQ(all[k].frame, 10 * i);
    EXPECT_EQ(all[k].bytes[0], 0x90 + i);
    EXPECT_EQ(all[k].bytes[1], 60 + i);
    EXPECT_EQ(all[k].bytes[2], 0x80 + i);
  }
  EXPECT_EQ(reader.read(read, 16), 0);
  reader.reset(nullptr);
  EXPECT_EQ(reader.read(read, 16), 0);
}

// Through the record's entries, as a host calls them: the host frees its list as soon as
// effProcessEvents returns (the run under AddressSanitizer sees any later read of it), and
// every note of a list longer than the queue's reserve still starts, in the next block and in
// one that follows without a new list.
TEST(VstEventReader, AListLongerThanTheReserveIsCopiedWholeWhenHandedOver) {
  // The instrument finds no SampleData here and says so; the message is not what this test
  // looks at, and shown as a message box it would hold a run without a display for seconds.
  const platform::ThreadMessageSink quiet([](const char*, void*) {}, nullptr);
  auto effect = std::make_unique<SamplerEffect>(nullptr);
  vst::AEffect* record = effect->getAeffect();
  const int length = kEventReserve + 3000;
  std::vector<vst::VstMidiEvent> events;
  // Volume changes over and over, then 8 note ons in this block and 8 in the next.
  for (int i = 0; i < length - kVoiceCount; ++i)
    events.push_back(test::midiEvent(i / 256, 0xB0, 7, i % 128));
  for (int i = 0; i < kVoiceCount; ++i)
    events.push_back(test::midiEvent(i < 8 ? 100 : 200, 0x90, 40 + i, 100));
  auto host = std::make_unique<HostList>(events);
  record->dispatcher(record, vst::effProcessEvents, 0, 0, host->list(), 0.0f);
  host.reset();
  std::vector<float> left(128), right(128);
  float* outputs[2] = {left.data(), right.data()};
  const auto held = [&] {
    int count = 0;
    for (const Voice& voice : effect->instrument.engine.voices())
      count += voice.active && voice.note >= 40 && voice.note < 56;
    return count;
  };
  record->processReplacing(record, nullptr, outputs, 128);
  EXPECT_EQ(held(), 9);  // the first event past the block acts after its last frame
  record->processReplacing(record, nullptr, outputs, 128);
  EXPECT_EQ(held(), kVoiceCount);
  EXPECT_EQ(effect->instrument.engine.volume.load(),
            static_cast<float>((length - kVoiceCount - 1) % 128 * (1.0 / 127.0)));
  EXPECT_EQ(effect->instrument.engine.nextQueuedEvent(), nullptr);
}

}  // namespace
}  // namespace quintarello
