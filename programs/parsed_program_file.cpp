#include "programs/parsed_program_file.h"

#include <mutex>
#include <new>
#include <optional>

namespace quintarello {

namespace {

// The last file read is enough: a process's instruments read one set over and over.
struct LastFile {
  std::mutex lock;
  std::weak_ptr<const ParsedProgramFile> parsed;
  /// The key of the last reading that found nothing kept.
  std::optional<ProgramFileKey> read;
};

LastFile& last() {
  static LastFile shared;
  return shared;
}

}  // namespace

std::shared_ptr<const ParsedProgramFile> findParsedProgramFile(const ProgramFileKey& key,
                                                               bool& offer) {
  offer = false;
  LastFile& l = last();
  const std::lock_guard<std::mutex> hold(l.lock);
  std::shared_ptr<const ParsedProgramFile> parsed = l.parsed.lock();
  if (parsed != nullptr && parsed->key == key) return parsed;
  offer = l.read == key;
  try {
    l.read = key;
  } catch (const std::bad_alloc&) {
    l.read.reset();
  }
  return nullptr;
}

void offerParsedProgramFile(const std::shared_ptr<const ParsedProgramFile>& parsed) {
  LastFile& l = last();
  const std::lock_guard<std::mutex> hold(l.lock);
  l.parsed = parsed;
  l.read.reset();
}

}  // namespace quintarello
