/*
 * Walks the text line by line through views of the caller's buffer and copies the names into
 * entries; the first bad line throws, so no partial list is returned.
 */
#include "tools/render/manifest.h"

namespace quintarello::render {

namespace {

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

std::vector<ManifestEntry> parseManifest(std::string_view text) {
  std::vector<ManifestEntry> entries;
  std::size_t number = 0;
  while (!text.empty()) {
    // Counted before the skips below, so skipped lines keep their numbers in errors.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a last LF, end is npos and end + 1 would wrap to 0, removing nothing and looping
    // forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // blank() holds for an empty line, so front() never sees one.
    if (blank(line) || line.front() == '#') continue;
    if (line.find('\0') != std::string_view::npos) throw ManifestError(number, "a zero byte");
    if (line.find('\r') != std::string_view::npos) {
      throw ManifestError(number, "a carriage return inside the line");
    }
    const std::size_t tab = line.find('\t');
    ManifestEntry entry;
    entry.song = std::string(line.substr(0, tab));
    if (tab != std::string_view::npos) {
      const std::string_view output = line.substr(tab + 1);
      if (output.find('\t') != std::string_view::npos) {
        throw ManifestError(number, "more than one tab (a song, a tab and its output)");
      }
      if (output.empty()) throw ManifestError(number, "a tab but no output after it");
      entry.output = std::string(output);
    }
    // A tab then "a.wav" ends here; a lone tab was skipped as blank.
    if (entry.song.empty()) throw ManifestError(number, "no song before the tab");
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace quintarello::render
