#pragma once
// Counts every heap allocation of the process (operator new in all its forms and, where the C
// library lets us, malloc, calloc and realloc) while a scope is open. Linked only into the
// real-time test binary, whose global allocation functions it replaces.

namespace quintarello::test {

/// True when malloc, calloc and realloc are counted too (not under the sanitizers, which own
/// those functions).
bool countsMalloc();

/// Counts the allocations made while it lives.
class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  long count() const;
};

/// Makes the next nothrow allocation answer null, as when memory runs out.
void failNextNothrowAllocation();

}  // namespace quintarello::test
