/*
 * Packs events of several kinds into equal fixed slots and hands them out as one VST event list.
 * The adding methods build an event on the stack, copy its bytes into the next slot and advance
 * count_ without a bounds check, so callers must stay within kCapacity. The pointers to the slots
 * are gathered only in list(), so it is called after the last event is added.
 */
#include "soak_events.h"

#include <cstring>

namespace quintarello::test {

namespace {

// The layout hosts use for a system-exclusive event.
struct SysExEvent {
  std::int32_t type;
  std::int32_t byteSize;
  std::int32_t deltaFrames;
  std::int32_t flags;
  std::int32_t dumpBytes;
  std::intptr_t reserved1;
  char* dump;
  std::intptr_t reserved2;
};

}  // namespace

SoakEvents::SoakEvents()
    : slots_(kCapacity),
      listStorage_(offsetof(vst::VstEvents, events) + kCapacity * sizeof(vst::VstEvent*)),
      dump_(4096) {
  // With 8-byte pointers SysExEvent fills a Slot exactly: 20 bytes for five integers, 4 of padding
  // and 24 for the last three fields make 48.
  static_assert(sizeof(SysExEvent) <= sizeof(Slot) && sizeof(vst::VstMidiEvent) <= sizeof(Slot));
  // A universal real-time message, then bytes that would start notes if they were read.
  for (std::size_t i = 0; i < dump_.size(); ++i)
    dump_[i] = static_cast<unsigned char>(0x90 | (i & 0x0F));
  dump_[0] = 0xF0;
  dump_[dump_.size() - 1] = 0xF7;
}

void SoakEvents::midi(std::int32_t deltaFrames, int status, int data1, int data2) {
  vst::VstMidiEvent event{};
  event.type = vst::kVstMidiType;
  event.byteSize = sizeof(vst::VstMidiEvent);
  event.deltaFrames = deltaFrames;
  event.midiData[0] = static_cast<char>(status & 0xFF);
  event.midiData[1] = static_cast<char>(data1 & 0xFF);
  event.midiData[2] = static_cast<char>(data2 & 0xFF);
  std::memcpy(&slots_[static_cast<std::size_t>(count_++)], &event, sizeof event);
}

void SoakEvents::sysEx(std::int32_t deltaFrames, std::int32_t bytes) {
  SysExEvent event{};
  event.type = vst::kVstSysExType;
  event.byteSize = sizeof(SysExEvent);
  event.deltaFrames = deltaFrames;
  event.dumpBytes = bytes;
  // Every system-exclusive event points at this one dump, so `bytes` may be at most 4096.
  event.dump = reinterpret_cast<char*>(dump_.data());
  std::memcpy(&slots_[static_cast<std::size_t>(count_++)], &event, sizeof event);
}

void SoakEvents::other(std::int32_t type, std::int32_t byteSize, std::int32_t deltaFrames,
                       std::uint64_t seed) {
  vst::VstEvent event{};
  event.type = type;
  event.byteSize = byteSize;
  event.deltaFrames = deltaFrames;
  std::memcpy(event.data, &seed, sizeof seed);
  std::memcpy(event.data + sizeof seed, &seed, sizeof seed);
  std::memcpy(&slots_[static_cast<std::size_t>(count_++)], &event, sizeof event);
}

void SoakEvents::setDelta(int index, std::int32_t deltaFrames) {
  // Relies on every kind keeping deltaFrames at the offset it has in VstEvent; SysExEvent has it
  // at byte 8.
  std::memcpy(slots_[static_cast<std::size_t>(index)].bytes + offsetof(vst::VstEvent, deltaFrames),
              &deltaFrames, sizeof deltaFrames);
}

vst::VstEvents* SoakEvents::list() {
  auto* list = reinterpret_cast<vst::VstEvents*>(listStorage_.data());
  list->numEvents = count_;
  list->reserved = 0;
  // Entries are reached from the raw storage, which has room for kCapacity pointers whatever
  // length the events array is declared with.
  auto* entries =
      reinterpret_cast<vst::VstEvent**>(listStorage_.data() + offsetof(vst::VstEvents, events));
  for (int i = 0; i < count_; ++i) entries[i] = header(i);
  return list;
}

}  // namespace quintarello::test
