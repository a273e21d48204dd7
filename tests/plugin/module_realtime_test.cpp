// The VST 2.4 module's audio path allocates and frees nothing: the built module, loaded
// through its entry point, takes event lists of every length up to kLargestList through
// processEvents and renders them with processReplacing while a second thread selects programs
// as a host's editor does, then with parameters automated between blocks. The count watches
// only the audio thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "engine/allocation_counter.h"
#include "plugin/module_host.h"
#include "plugin/sample_data.h"
#include "support/midi_event.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

using namespace vst;

// The longest event list a block carries here: every length from 0 to it is played. Raise it
// up to the module's event reserve once every build has one that large.
constexpr int kLargestList = 1024;
constexpr std::int32_t kBlock = 256;

std::intptr_t quietHost(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

// `length` events spread over the block in frame order: notes on and off across the keyboard,
// controllers, pitch bends and program changes, as a busy sequence has them.
std::vector<VstMidiEvent> busyList(int length) {
  std::vector<VstMidiEvent> events;
  events.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    const auto frame = static_cast<std::int32_t>(static_cast<long>(i) * kBlock / (length + 1));
    const int key = 24 + (i * 7) % 80;
    switch (i % 6) {
      case 0:
      case 1:
        events.push_back(midiEvent(frame, 0x90, key, 1 + i % 127));
        break;
      case 2:
        events.push_back(midiEvent(frame, 0x80, key - 7, 0));
        break;
      case 3:
        events.push_back(midiEvent(frame, 0xB0, i % 2 ? 7 : 11, 100));
        break;
      case 4:
        events.push_back(midiEvent(frame, 0xE0, i % 128, 70));
        break;
      default:
        events.push_back(midiEvent(frame, 0xC0, i % 3, 0));
        break;
    }
  }
  return events;
}

// A host's event list: numEvents pointers, however many the struct declares.
struct EventList {
  explicit EventList(std::vector<VstMidiEvent> midi) : events(std::move(midi)) {
    const std::size_t bytes =
        offsetof(VstEvents, events) + std::max<std::size_t>(events.size(), 2) * sizeof(void*);
    storage.resize(bytes / sizeof(std::max_align_t) + 1);
    list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = static_cast<std::int32_t>(events.size());
    list->reserved = 0;
    VstEvent** slots = list->events;  // indexed past the declared two
    for (std::size_t i = 0; i < events.size(); ++i) {
      slots[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
  }
  std::vector<VstMidiEvent> events;
  std::vector<std::max_align_t> storage;
  VstEvents* list = nullptr;
};

TEST(ModuleRealTime, ProcessEventsAndProcessReplacingAllocateAndFreeNothing) {
  TempDir temp;
  writeSampleData(temp.path());
  LoadedModule module(temp.path());
  AEffect* effect = module.create(&quietHost);
  ASSERT_NE(effect, nullptr);
  effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (int i = 0; !done.load(); ++i) {
      effect->dispatcher(effect, effSetProgram, 0, i % 3, nullptr, 0.0f);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  float peak = 0.0f;
  AllocationCount allocations{AllocationCount::Paused{}};
  for (int length = 0; length <= kLargestList; ++length) {
    EventList events(busyList(length));
    allocations.resume();
    effect->dispatcher(effect, effProcessEvents, 0, 0, events.list, 0.0f);
    effect->processReplacing(effect, nullptr, outputs, kBlock);
    allocations.pause();
    for (float v : left) peak = std::max(peak, v < 0 ? -v : v);
  }
  done = true;
  editor.join();
  // Parameters the host automates on the audio thread, between the blocks (the interface lets
  // no other call run beside them).
  for (int length = 0; length <= kLargestList; length += 31) {
    EventList events(busyList(length));
    allocations.resume();
    effect->setParameter(effect, 0, static_cast<float>(length % 10) / 10.0f);
    effect->setParameter(effect, 1, static_cast<float>(length % 5) / 12.0f);
    effect->dispatcher(effect, effSetProgram, 0, length % 3, nullptr, 0.0f);
    effect->dispatcher(effect, effProcessEvents, 0, 0, events.list, 0.0f);
    effect->processReplacing(effect, nullptr, outputs, kBlock);
    allocations.pause();
  }
  EXPECT_EQ(allocations.count(), 0);
  EXPECT_EQ(allocations.frees(), 0);
  EXPECT_GT(peak, 0.0f);
  effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
}  // namespace quintarello::test
