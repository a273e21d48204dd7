#pragma once
// Room for atoms (a port's sequence), 8-byte aligned, taken without being written: the pages a
// block never reaches are never touched, so a buffer sized for the busiest block costs an
// instance nothing until a block needs it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace quintarello::lv2host {

class AtomBuffer {
 public:
  /// Room for `words` 8-byte words, its contents unspecified.
  void reset(std::size_t words) {
    words_ = std::make_unique_for_overwrite<std::uint64_t[]>(words);
    size_ = words;
  }
  /// Room for `words` words (more than size()), keeping the first `keepBytes` bytes.
  void grow(std::size_t words, std::size_t keepBytes) {
    auto larger = std::make_unique_for_overwrite<std::uint64_t[]>(words);
    if (keepBytes > 0) std::memcpy(larger.get(), words_.get(), keepBytes);
    words_ = std::move(larger);
    size_ = words;
  }
  std::uint64_t* data() { return words_.get(); }
  const std::uint64_t* data() const { return words_.get(); }
  /// In 8-byte words.
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint64_t[]> words_;
  std::size_t size_ = 0;
};

}  // namespace quintarello::lv2host
