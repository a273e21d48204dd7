#pragma once
// Counts the bytes of every C++ heap allocation of the process (operator new in all its forms,
// a loaded module's included, since the program's definitions take their place there too):
// what is held at once, and its peak while a scope is open. Linked only into a test program
// of its own, whose global allocation functions it replaces. Storage the C library allocates
// for itself (an open file's buffer, say) is not seen; it is bounded per open file.

#include <cstddef>

namespace quintarello::test {

/// Bytes held by C++ allocations right now.
std::size_t heapBytesHeld();

/// The peak of the bytes held, above what was held when the scope began.
class HeapPeak {
 public:
  HeapPeak();
  ~HeapPeak();
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;
  std::size_t bytes() const;

 private:
  std::size_t start_;
};

}  // namespace quintarello::test
