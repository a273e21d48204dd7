#pragma once
// The standard allocator, except that an element made without a value (a container grown by
// resize) is default-initialised rather than value-initialised: a byte buffer about to be
// filled by a read is not zero-filled first. Elements made from a value are copied as usual.
// Large buffers come from the platform's page memory, whose pages are there before the read.
// An allocator may also be given a place in a larger block (the data of a whole sample set
// read at once): its first allocation that fits is that place, which the block's owner keeps
// alive for as long as any allocator that was given it lives.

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

  // Allocators given different places cannot free each other's memory.
  using is_always_equal = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  UninitialisedAllocator() noexcept = default;
  /// The first allocation of at most `count` elements is `place`, inside memory `owner` holds.
  UninitialisedAllocator(T* place, std::size_t count, std::shared_ptr<const void> owner) noexcept
      : place_(place), placeCount_(count), owner_(std::move(owner)) {}
  /// Another element type never takes the place.
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

  /// A copied container gets memory of its own, never a second use of the place.
  UninitialisedAllocator select_on_container_copy_construction() const noexcept { return {}; }

  friend bool operator==(const UninitialisedAllocator& a,
                         const UninitialisedAllocator& b) noexcept {
    return a.place_ == b.place_;
  }
  friend bool operator!=(const UninitialisedAllocator& a,
                         const UninitialisedAllocator& b) noexcept {
    return !(a == b);
  }

  T* allocate(std::size_t count) {
    if (place_ != nullptr && count <= placeCount_) {
      placeCount_ = 0;  // taken: a later, larger allocation comes from elsewhere
      return place_;
    }
    if (!fromPages(count)) return std::allocator<T>::allocate(count);
    if (count > std::allocator_traits<std::allocator<T>>::max_size(*this)) throw std::bad_alloc();
    void* memory = platform::allocatePages(count * sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t count) noexcept {
    if (memory == place_) return;  // the block's owner gives it back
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
  T* place_ = nullptr;
  std::size_t placeCount_ = 0;
  std::shared_ptr<const void> owner_;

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
