// What loading does when memory cannot be had. This program replaces the global allocation
// functions so that, while armed, every request of at least kRefusedBytes fails.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "samples/sample.h"
#include "support/fixture_writer.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {
// Smaller requests still succeed while armed, so only large buffers fail.
constexpr std::size_t kRefusedBytes = 1000;
bool refuseLargeAllocations = false;

// Asks for one byte when the size is 0, because malloc(0) may return null and operator new must
// not return null for an empty request.
void* allocate(std::size_t size) {
  if (refuseLargeAllocations && size >= kRefusedBytes) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

// Out of line: where GCC inlines a delete into a caller (ThreadSanitizer's -O1), it sees
// free() take a pointer that operator new gave and warns of a mismatch, not knowing that this
// program's operator new is malloc.
[[gnu::noinline]] void release(void* p) noexcept {
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}

namespace quintarello {
namespace {

TEST(SampleMemory, ADataBufferThatCannotBeHadLeavesAValidSampleWithNoFrames) {
  test::MessageCapture capture;
  test::TempDir dir;
  const std::string path = dir.file("big.wav");
  // 2000 values in two channels make 1000 frames and 4000 bytes of data, well above the refused
  // size.
  test::writeFile(path, test::pcm16Wave(std::vector<std::int16_t>(2 * kRefusedBytes, 7), 2, 48000));

  Sample sample;
  // Old contents, so that the empty result below shows they were cleared.
  sample.setData(SampleBytes{1, 2, 3, 4});
  sample.dataBytes = 4;
  refuseLargeAllocations = true;
  const bool loaded = sample.loadWave(path.c_str());
  // Disarmed before the checks, whose own allocations must not be refused.
  refuseLargeAllocations = false;

  EXPECT_FALSE(loaded);
  EXPECT_TRUE(capture.messages.empty());
  EXPECT_EQ(sample.dataBytes, 0u);
  EXPECT_TRUE(sample.data().empty());
  // The format is still taken from the file, although its data could not be stored.
  EXPECT_EQ(sample.channels, 2);
  EXPECT_EQ(sample.sampleRate, 48000);

  // The same file loads once memory is there again: nothing was left half open.
  EXPECT_TRUE(sample.loadWave(path.c_str()));
  EXPECT_EQ(sample.dataBytes, 4 * kRefusedBytes);
  EXPECT_EQ(sample.data().size(), 4 * kRefusedBytes);
}

}  // namespace
}  // namespace quintarello
