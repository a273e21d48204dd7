#include "tools/import/source_reader.h"

#include <algorithm>
#include <cctype>

#include "tools/import/sound_font_reader.h"
#if QUINTARELLO_HAVE_SFZ
#include "tools/import/sfz_reader.h"
#endif

namespace quintarello::import {

bool readSource(const std::string& path, SourceInstrument& out, std::string& error) {
  MemoryLimit memory;
  return readSource(path, out, error, memory);
}

bool readSource(const std::string& path, SourceInstrument& out, std::string& error,
                MemoryLimit& memory) {
  const auto dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (ext == "sf2" || ext == "sf3") return readSoundFontFile(path, out, error, memory);
  if (ext == "sfz") {
#if QUINTARELLO_HAVE_SFZ
    return readSfzFile(path, out, error, memory);
#else
    error = path + ": this build has no SFZ reader";
    return false;
#endif
  }
  error = path + ": not a .sf2, .sf3 or .sfz file";
  return false;
}

}  // namespace quintarello::import
