#pragma once
// Counts every heap allocation and free (operator new and delete in all their forms and, where
// the C library lets us, malloc, calloc, realloc and free) that the counting thread makes
// while a count is open. Linked only into the real-time test binaries, whose global
// allocation functions it replaces. Other threads (a plug-in's worker, a thread restoring its
// state) allocate as they like: only the thread that opened the count, the audio thread of the
// test, is watched.

namespace quintarello::test {

/// True when malloc, calloc, realloc and free are counted too (not under the sanitizers, which
/// own those functions).
bool countsMalloc();

/// Counts the allocations and frees of the thread that made it, while it lives and is not
/// paused. One count at a time in the process.
class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  long count() const;
  long frees() const;
  /// Stops and restarts counting on the calling thread; a count made paused() watches no
  /// thread until resume(). Neither allocates.
  void pause();
  void resume();
  /// A count that watches no thread until resume().
  struct Paused {};
  explicit AllocationCount(Paused);
};

/// Makes the next nothrow allocation answer null, as when memory runs out.
void failNextNothrowAllocation();

}  // namespace quintarello::test
