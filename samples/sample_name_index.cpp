#include "samples/sample_name_index.h"

#include <string_view>

#include "platform/ascii_case.h"
#include "samples/sample_library.h"

namespace quintarello {

namespace {

// findSample's equality: A to Z as their lower-case letters, every other byte as it is.
std::string foldAsciiCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = platform::lowerAscii(c);
  return folded;
}

}  // namespace

SampleNameIndex::SampleNameIndex(const SampleLibrary& library) {
  const std::int32_t count =
      library.sampleCount < kSampleSlots ? library.sampleCount : kSampleSlots;
  if (count <= 0) return;
  lowestSlot_.reserve(static_cast<std::size_t>(count));
  for (std::int32_t slot = 0; slot < count; ++slot) {
    // A name's first slot stays: emplace keeps the entry already there.
    lowestSlot_.emplace(foldAsciiCase(library.samples[static_cast<std::size_t>(slot)].fileName),
                        slot);
  }
}

std::int32_t SampleNameIndex::find(const char* fileName) const {
  if (fileName == nullptr || lowestSlot_.empty()) return -1;
  const auto found = lowestSlot_.find(foldAsciiCase(fileName));
  return found == lowestSlot_.end() ? -1 : found->second;
}

}  // namespace quintarello
