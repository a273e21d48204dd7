#pragma once
// The list of songs a batch renders, as a scheduler hands a shard of a collection to one
// process: one song a line, optionally with the file its audio goes to.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quintarello::render {

struct ManifestEntry {
  std::string song;
  /// Empty: the song's name in the batch's output folder.
  std::string output;
  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

/// A line the manifest reader refuses, with its number (from 1).
class ManifestError : public std::runtime_error {
 public:
  ManifestError(std::size_t line, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

/// Reads `text`: each line SONG, or SONG, one tab and OUTPUT, taken as they stand (spaces are
/// part of the names, which may hold anything but a tab, a line break and a zero byte). Lines
/// end with LF or CR LF; an empty line, one of blanks only and one whose first character is
/// '#' are skipped. Throws ManifestError on a line with an empty SONG or OUTPUT, with a second
/// tab, or with a zero byte.
std::vector<ManifestEntry> parseManifest(std::string_view text);

}  // namespace quintarello::render
