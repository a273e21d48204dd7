#pragma once
// --soundfont: a SoundFont (.sf2, .sf3) or SFZ instrument imported on first use into the user's
// cache, $XDG_CACHE_HOME/quintarello (else ~/.cache/quintarello), and played from there after.
// An entry is keyed by the file's identity (its resolved path, device, inode, size and
// modification time; for an SFZ file, that of every file its import reads), the import options and
// the importer's version (the project's version and the identity of the import module), and appears
// whole or not at all: the importer writes the set beside its place and renames it in. The cache
// keeps at most kCacheBytes (QUINTARELLO_CACHE_BYTES overrides it) of sets: after an import the
// entries used least recently go first, never the one just made.

#include <cstdint>
#include <string>

namespace quintarello::render {

/// 4 GiB: eight imports of the largest General MIDI SoundFont Debian ships.
inline constexpr std::uint64_t kCacheBytes = std::uint64_t{4} << 30;

/// The SampleData folder made from a SoundFont or SFZ file, for as long as it lives.
class ImportedSet {
 public:
  /// Finds the set of `instrument` for host rate `rate` in the cache, or imports it there;
  /// with `noCache`, imports it into a temporary folder that goes with this object. `say`
  /// tells on standard error that an import is running. Throws std::runtime_error naming the
  /// file when it cannot be imported or the importer cannot be loaded.
  ImportedSet(const std::string& instrument, std::uint32_t rate, bool noCache, bool say);
  ~ImportedSet();
  ImportedSet(const ImportedSet&) = delete;
  ImportedSet& operator=(const ImportedSet&) = delete;

  const std::string& sampleData() const { return sampleData_; }
  /// Whether this run imported it (the cache had no entry, or --no-cache).
  bool imported() const { return imported_; }

 private:
  std::string sampleData_;
  std::string temporary_;  // the --no-cache folder, removed at the end
  bool imported_ = false;
};

}  // namespace quintarello::render
