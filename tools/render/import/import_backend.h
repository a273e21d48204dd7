#pragma once
// The importer as a module of its own, quintarello-render-import, which the renderer loads only
// when --soundfont has to import a set: the importer's libraries (libsoxr, libsndfile) are then
// mapped into the process, and every other render starts without them. Plain C across the
// boundary, as for the LV2 host (see lv2/lv2_backend.h).

#include <stddef.h>
#include <stdint.h>

extern "C" {

struct QuintarelloImportApi {
  uint32_t version;  // kQuintarelloImportApiVersion
  /// Imports the SoundFont or SFZ file `input` with the importer's default options for host rate
  /// `rate` into the SampleData folder `target`, which must not exist; it appears whole or not
  /// at all. 0 on success; otherwise the reason in `error` (errorSize places, zero-terminated).
  int (*importSet)(const char* input, const char* target, uint32_t rate, char* error,
                   size_t errorSize);
  /// Calls each(context, file) for every file an import of `input` reads (the input itself,
  /// and for an SFZ file the files it includes and the sample files it names, each as found,
  /// or as named where none is), without reading their sound. 0 on success; otherwise the
  /// reason in `error`.
  int (*listFiles)(const char* input, void (*each)(void* context, const char* file), void* context,
                   char* error, size_t errorSize);
};

#define QUINTARELLO_IMPORT_API_SYMBOL "quintarello_render_import_api"
enum { kQuintarelloImportApiVersion = 2 };
}
