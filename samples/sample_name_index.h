#pragma once
// The filled slots of a sample library by file name, for loaders that look many names up:
// the same answers as SampleLibrary::findSample without its scan of every slot.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace quintarello {

class SampleLibrary;

class SampleNameIndex {
 public:
  /// Indexes slots 0 to sampleCount - 1 as they are now; later changes to the library are
  /// not seen. Throws std::bad_alloc when there is no room (findSample still works then).
  explicit SampleNameIndex(const SampleLibrary& library);

  /// Exactly what library.findSample(fileName) gives: the lowest filled slot whose fileName
  /// equals `fileName` ignoring the case of A to Z, or -1 (also for a null name).
  std::int32_t find(const char* fileName) const;

 private:
  std::unordered_map<std::string, std::int32_t> lowestSlot_;
};

}  // namespace quintarello
