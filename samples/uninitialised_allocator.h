#pragma once
// The standard allocator, except that an element made without a value (a container grown by
// resize) is default-initialised rather than value-initialised: a byte buffer about to be
// filled by a read is not zero-filled first. Elements made from a value are copied as usual.
// Large buffers come from the platform's page memory, whose pages are there before the read.

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/page_memory.h"

namespace quintarello {

template <typename T>
class UninitialisedAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };

  UninitialisedAllocator() noexcept = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (!fromPages(count)) return std::allocator<T>::allocate(count);
    if (count > std::allocator_traits<std::allocator<T>>::max_size(*this)) throw std::bad_alloc();
    void* memory = platform::allocatePages(count * sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t count) noexcept {
    if (fromPages(count)) {
      platform::releasePages(memory, count * sizeof(T));
    } else {
      std::allocator<T>::deallocate(memory, count);
    }
  }

  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }

 private:
  static bool fromPages(std::size_t count) noexcept {
#if defined(__SANITIZE_ADDRESS__)
#define QUINTARELLO_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUINTARELLO_HEAP_ONLY 1
#endif
#endif
#ifdef QUINTARELLO_HEAP_ONLY
    // AddressSanitizer watches heap blocks to the byte; whole pages would hide overruns.
    (void)count;
    return false;
#else
    return count >= platform::kPageMemoryThreshold / sizeof(T);
#endif
  }
};

}  // namespace quintarello
