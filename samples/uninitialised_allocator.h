#pragma once
// The standard allocator, except that an element made without a value (a container grown by
// resize) is default-initialised rather than value-initialised: a byte buffer about to be
// filled by a read is not zero-filled first. Elements made from a value are copied as usual.

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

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

  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

}  // namespace quintarello
