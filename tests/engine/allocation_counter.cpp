/*
 * Replaces the program's global allocation functions with ones that note each call and pass it to
 * the C library. A thread-local flag decides whether a call counts, while the two totals and the
 * one-shot failure are shared by the process. Where malloc and its kin are replaced too, the
 * operators call the __libc_ functions directly, so that one new is not counted twice. A count
 * clears the totals and then raises the flag of its thread; pausing lowers it and keeps the
 * totals.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "support/aligned_memory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The check is nested because a preprocessor without __has_feature cannot parse the call; GCC
// tells its sanitizers by the macros tested below.
#define QUINTARELLO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUINTARELLO_SANITIZED 1
#endif
#if defined(__GLIBC__) && !defined(QUINTARELLO_SANITIZED)
#define QUINTARELLO_HOOK_MALLOC 1
// Entry points of glibc's own allocator: a replaced malloc that called malloc would call itself.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);
extern "C" void __libc_free(void* pointer);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);
#endif

namespace {

// The thread being counted; a plain thread_local of the program itself, which needs no
// allocation of its own.
thread_local bool watched = false;
std::atomic<long> allocations{0};
std::atomic<long> freeCount{0};
std::atomic<bool> failNothrow{false};

void noteAllocation() {
  if (watched) allocations.fetch_add(1, std::memory_order_relaxed);
}

void noteFree(void* pointer) {
  if (watched && pointer != nullptr) freeCount.fetch_add(1, std::memory_order_relaxed);
}

void* rawAllocate(std::size_t size) {
  // malloc(0) may answer null, which allocateOrThrow would take for exhausted memory, while
  // operator new must give a pointer even for size 0.
  if (size == 0) size = 1;
#ifdef QUINTARELLO_HOOK_MALLOC
  return __libc_malloc(size);
#else
  return std::malloc(size);
#endif
}

void rawFree(void* pointer) {
  noteFree(pointer);
#ifdef QUINTARELLO_HOOK_MALLOC
  __libc_free(pointer);
#else
  std::free(pointer);
#endif
}

void* allocateOrThrow(std::size_t size) {
  noteAllocation();
  if (void* pointer = rawAllocate(size)) return pointer;
  throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept {
  noteAllocation();
  // The exchange reads and clears the request in one step, so one request fails one allocation
  // even when threads race for it; the refused attempt has been counted already.
  if (failNothrow.exchange(false)) return nullptr;
  return rawAllocate(size);
}

void rawFreeAligned(void* pointer) {
  noteFree(pointer);
#ifdef QUINTARELLO_HOOK_MALLOC
  __libc_free(pointer);
#else
  // Memory from alignedAllocate goes back through its own partner, not through free.
  quintarello::test::alignedFree(pointer);
#endif
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  noteAllocation();
  const std::size_t align = static_cast<std::size_t>(alignment);
#ifdef QUINTARELLO_HOOK_MALLOC
  if (void* pointer = __libc_memalign(align, size == 0 ? 1 : size)) return pointer;
#else
  if (void* pointer = quintarello::test::alignedAllocate(size, align)) return pointer;
#endif
  throw std::bad_alloc();
}

}  // namespace

#ifdef QUINTARELLO_HOOK_MALLOC
extern "C" {
void* malloc(std::size_t size) {
  noteAllocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  noteAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
  noteAllocation();
  // A resize counts as an allocation and a free even if the block stays in place; a null pointer
  // gives 1 allocation and 0 frees.
  noteFree(pointer);
  return __libc_realloc(pointer, size);
}
void free(void* pointer) {
  noteFree(pointer);
  __libc_free(pointer);
}
// The aligned forms, which a library's own operator new (a module linking its C++ runtime
// statically) reaches for over-aligned objects.
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  noteAllocation();
  // The alignment must be a power of two and at least a pointer's size: 24 fails since 24 & 23 is
  // 16. On either error the caller's pointer stays as it was.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}
}
#endif

void* operator new(std::size_t size) {
  return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void operator delete(void* pointer) noexcept {
  rawFree(pointer);
}
void operator delete[](void* pointer) noexcept {
  rawFree(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  rawFree(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  rawFree(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  rawFree(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  rawFree(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
  rawFreeAligned(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
  rawFreeAligned(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  rawFreeAligned(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  rawFreeAligned(pointer);
}

namespace quintarello::test {

bool countsMalloc() {
#ifdef QUINTARELLO_HOOK_MALLOC
  return true;
#else
  return false;
#endif
}

AllocationCount::AllocationCount(Paused) {
  allocations.store(0);
  freeCount.store(0);
}

AllocationCount::AllocationCount() : AllocationCount(Paused{}) {
  watched = true;
}

// The flag lowered is that of the thread running this, so a count must end on the thread it
// watches.
AllocationCount::~AllocationCount() {
  watched = false;
}

long AllocationCount::count() const {
  return allocations.load();
}

long AllocationCount::frees() const {
  return freeCount.load();
}

void AllocationCount::pause() {
  watched = false;
}

void AllocationCount::resume() {
  watched = true;
}

// The request waits for the next plain nothrow new, on whichever thread; throwing, aligned and
// malloc calls leave it standing.
void failNextNothrowAllocation() {
  failNothrow.store(true);
}

}  // namespace quintarello::test
