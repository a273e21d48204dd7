// Bytes as a batch's manifest: the reader either refuses a line, naming a line that exists, or
// gives entries whose names hold no line break, tab or zero byte and came from the text.

#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tools/render/manifest.h"

using quintarello::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  try {
    const auto entries = quintarello::render::parseManifest(text);
    check(entries.size() <= lines, "more entries than lines");
    for (const auto& entry : entries) {
      check(!entry.song.empty(), "an empty song");
      for (const std::string_view name :
           {std::string_view(entry.song), std::string_view(entry.output)}) {
        check(name.find_first_of(std::string_view("\n\t\0", 3)) == std::string_view::npos,
              "a name holding a line break, a tab or a zero byte");
        check(text.find(name) != std::string_view::npos, "a name not in the text");
      }
      check(entry.song.front() != '#', "a comment taken as a song");
    }
  } catch (const quintarello::render::ManifestError& error) {
    check(error.line() >= 1 && error.line() <= lines, "an error on a line that does not exist");
  }
  return 0;
}
