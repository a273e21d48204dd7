/*
 * Defines the binary contract through which a host and a plug-in call each other. The host uses
 * the function pointers in AEffect, with `dispatcher` taking numbered requests whose index, value,
 * ptr and opt carry the arguments; the plug-in calls back through an AudioMasterCallback of the
 * same shape. MIDI travels as a VstEvents list sent with effProcessEvents. Separately built
 * binaries rely on these numbers and field orders, so none may be changed or reordered.
 */
#pragma once
// Our declarations of the VST 2.4 binary interface: the records, function types, opcodes,
// flags and categories that a plug-in and a host must agree on. Layouts are fixed by the
// interface (natural alignment, little-endian, x86-64 sizes checked below).

#include <cstddef>
#include <cstdint>

namespace vst {

// Declared ahead because the function types take an AEffect*, while the record itself holds such
// functions.
struct AEffect;

using AudioMasterCallback = std::intptr_t (*)(AEffect* effect, std::int32_t opcode,
                                              std::int32_t index, std::intptr_t value, void* ptr,
                                              float opt);
using DispatcherProc = std::intptr_t (*)(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                         std::intptr_t value, void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                             std::int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                   std::int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, std::int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, std::int32_t index);

/// A four-character code as the interface stores it: the first character in the top byte.
constexpr std::int32_t fourCharCode(char a, char b, char c, char d) {
  // Going through unsigned char keeps a negative char from spreading its sign bits over the higher
  // bytes.
  return static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
      static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// Works out to 0x56737450; a host compares `magic` with it to recognise a valid record.
inline constexpr std::int32_t kEffectMagic = fourCharCode('V', 's', 't', 'P');

/// The record through which a host drives a plug-in.
struct AEffect {
  std::int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // old accumulating form
  // Parameter values run from 0 to 1, whatever unit the plug-in displays.
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  std::int32_t numPrograms;
  std::int32_t numParams;
  std::int32_t numInputs;
  std::int32_t numOutputs;
  // AEffectFlags combined by OR: a synth that can replace its output has 256 + 16 = 272.
  std::int32_t flags;
  std::intptr_t resvd1;
  std::intptr_t resvd2;
  // The plug-in's latency in frames, which a host can compensate for.
  std::int32_t initialDelay;
  std::int32_t realQualities;
  std::int32_t offQualities;
  float ioRatio;
  // `object` is for the plug-in's own pointer, `user` for the host's.
  void* object;
  void* user;
  std::int32_t uniqueID;
  std::int32_t version;
  // Overwrites the output buffers, where `process` adds to what they hold; effFlagsCanReplacing
  // announces it.
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};

enum AEffectFlags : std::int32_t {
  effFlagsHasEditor = 1 << 0,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsCanDoubleReplacing = 1 << 12,
};

enum VstEventType : std::int32_t {
  kVstMidiType = 1,
  kVstSysExType = 6,
};

/// Generic event header; the concrete layout depends on `type`.
struct VstEvent {
  std::int32_t type;
  std::int32_t byteSize;
  // Counted from the start of the block processed next, not from the song's: frame 1000 in a block
  // starting at 768 is 232.
  std::int32_t deltaFrames;
  std::int32_t flags;
  char data[16];
};

// Begins with the same four fields as VstEvent, so a pointer to it can stand in a VstEvents list;
// `type` must then be kVstMidiType.
struct VstMidiEvent {
  std::int32_t type;
  std::int32_t byteSize;
  std::int32_t deltaFrames;
  std::int32_t flags;
  std::int32_t noteLength;
  std::int32_t noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

/// An event list; `events` really holds `numEvents` pointers.
struct VstEvents {
  std::int32_t numEvents;
  std::intptr_t reserved;
  // The two entries are only a minimum: a longer list needs a larger allocation. Five events take
  // 16 + 5 * 8 = 56 bytes with 64-bit pointers.
  VstEvent* events[2];
};

/// Opcodes a plug-in sends to its host.
enum AudioMasterOpcode : std::int32_t {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterIOChanged = 13,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

/// Opcodes a host sends through `dispatcher`.
enum EffectOpcode : std::int32_t {
  effOpen = 0,
  effClose = 1,
  // The program's number, counted from 0, goes in `value`.
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effGetVu = 9,
  // The rate goes in `opt`, as a float; the block size below goes in `value`.
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  // `value` 1 switches processing on, 0 off. Rate and block size are set while it is off.
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditDraw = 16,
  effEditMouse = 17,
  effEditKey = 18,
  effEditIdle = 19,
  effEditTop = 20,
  effEditSleep = 21,
  effIdentify = 22,
  // The plug-in stores the address of its own data through `ptr` and returns the size in bytes.
  effGetChunk = 23,
  effSetChunk = 24,
  // `ptr` is a VstEvents list, sent before the process call for the block its offsets refer to.
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetNumProgramCategories = 28,
  effGetProgramNameIndexed = 29,
  effCopyProgram = 30,
  effConnectInput = 31,
  effConnectOutput = 32,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effGetCurrentPosition = 36,
  effGetDestinationBuffer = 37,
  effOfflineNotify = 38,
  effOfflinePrepare = 39,
  effOfflineRun = 40,
  effProcessVarIo = 41,
  effSetSpeakerArrangement = 42,
  effSetBlockSizeAndSampleRate = 43,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetErrorText = 46,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  // `ptr` names an ability, such as "receiveVstMidiEvent"; 1 means yes, -1 no and 0 unknown.
  effCanDo = 51,
  effGetTailSize = 52,
  effIdle = 53,
  effGetIcon = 54,
  effSetViewPosition = 55,
  effGetParameterProperties = 56,
  effKeysRequired = 57,
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effSetEditKnob = 61,
  effGetMidiProgramName = 62,
  effGetCurrentMidiProgram = 63,
  effGetMidiProgramCategory = 64,
  effHasMidiProgramsChanged = 65,
  effGetMidiKeyName = 66,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effGetSpeakerArrangement = 69,
  effShellGetNextPlugin = 70,
  effStartProcess = 71,
  effStopProcess = 72,
  effSetTotalSampleToProcess = 73,
  effSetPanLaw = 74,
  effBeginLoadBank = 75,
  effBeginLoadProgram = 76,
  effSetProcessPrecision = 77,
  effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

enum PlugCategory : std::int32_t {
  kPlugCategUnknown = 0,
  kPlugCategEffect = 1,
  kPlugCategSynth = 2,
};

/// Text lengths hosts assume, each without the terminating zero.
inline constexpr int kVstMaxProgNameLen = 24;
// Without the terminating zero, so a buffer for 8 characters takes 9 bytes.
inline constexpr int kVstMaxParamStrLen = 8;
inline constexpr int kVstMaxEffectNameLen = 32;
inline constexpr int kVstMaxVendorStrLen = 64;
inline constexpr int kVstMaxProductStrLen = 64;

// Stands for VST 2.4, the answer to effGetVstVersion and audioMasterVersion.
inline constexpr std::int32_t kVstVersion = 2400;

// Six 32-bit fields make 24 bytes, and the eight single bytes after them 32, the same as the
// generic event.
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstEvent) == 32);
#if INTPTR_MAX == INT64_MAX
// Checked for 64-bit pointers only, as narrower ones shift the offsets. The last function pointer
// ends at 136, and the 56 bytes of `future` bring the record to 192.
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
// Five 32-bit fields from 40 on end at 60; padding aligns the next pointer-sized one to 64.
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, future) == 136);
// `numEvents` takes 4 bytes, padding 4 and `reserved` 8.
static_assert(offsetof(VstEvents, events) == 16);
#endif

}  // namespace vst
