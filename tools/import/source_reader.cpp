/*
 * Picks a reader by the file name's extension alone, with no look at the contents. Reading and
 * listing both branch on the same lowercased extension, so a format added to one needs adding to
 * the other. SFZ support is settled at compile time; without it an .sfz path still gets its own
 * error message.
 */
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

namespace {

// Takes what follows the last dot of the whole path: "kits/Piano.SF2" gives "sf2", no dot gives
// "", and "a.b/c" gives "b/c", which matches no reader.
std::string extensionOf(const std::string& path) {
  const auto dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // UTF-8 bytes can be as plain char.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

bool readSource(const std::string& path, SourceInstrument& out, std::string& error,
                MemoryLimit& memory) {
  const std::string ext = extensionOf(path);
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

bool listSourceFiles(const std::string& path, std::vector<std::string>& files, std::string& error) {
  // Cleared first, so results of an earlier call never mix with this one's.
  files.clear();
  error.clear();
  const std::string ext = extensionOf(path);
  // The SoundFont is not opened here, so true does not mean that it exists or is well formed.
  if (ext == "sf2" || ext == "sf3") {
    files.push_back(path);
    return true;
  }
  if (ext == "sfz") {
#if QUINTARELLO_HAVE_SFZ
    return listSfzFiles(path, files, error);
#else
    error = path + ": this build has no SFZ reader";
    return false;
#endif
  }
  error = path + ": not a .sf2, .sf3 or .sfz file";
  return false;
}

}  // namespace quintarello::import
