#pragma once
// The LV2 host as a module of its own, quintarello-render-lv2, which the renderer loads only
// when it is asked for an LV2 plug-in: lilv and the libraries beneath it are then mapped into
// the process, and a render through a VST 2.4 plug-in starts without them. Plain C across the
// boundary, as the two sides may each carry their own C++ runtime.

#include <stddef.h>
#include <stdint.h>

extern "C" {

struct QuintarelloLv2Midi {
  int32_t frame;
  uint8_t size;  // 1..3
  uint8_t bytes[3];
};

/// Every function writing into `error` (errorSize places, zero-terminated) fails with a null or
/// non-zero result; nothing throws.
struct QuintarelloLv2Api {
  uint32_t version;  // kQuintarelloLv2ApiVersion
  void* (*openPlugin)(const char* pathOrUri, char* error, size_t errorSize);
  void (*closePlugin)(void* plugin);
  /// Copies the plug-in's name (cut to fit) into `text`.
  void (*pluginName)(void* plugin, char* text, size_t size);
  /// Copies the plug-in's URI (cut to fit) into `text`.
  void (*pluginUri)(void* plugin, char* text, size_t size);
  void* (*instantiate)(void* plugin, uint32_t sampleRate, int32_t maxBlock, char* error,
                       size_t errorSize);
  void (*destroy)(void* instance);
  int32_t (*outputCount)(void* instance);
  /// 1 when the plug-in has an atom port that takes MIDI, else 0.
  int32_t (*takesMidi)(void* instance);
  int32_t (*programCount)(void* instance);
  void (*setProgram)(void* instance, int32_t program);
  /// Copies program `program`'s name (cut to fit) into `text`: empty when the plug-in names
  /// none (only our instrument does).
  void (*programName)(void* instance, int32_t program, char* text, size_t size);
  void (*start)(void* instance);
  /// 0 on success.
  int (*process)(void* instance, const QuintarelloLv2Midi* messages, size_t count, float** outputs,
                 int32_t frames, char* error, size_t errorSize);
};

#define QUINTARELLO_LV2_API_SYMBOL "quintarello_render_lv2_api"
enum { kQuintarelloLv2ApiVersion = 3 };
}
