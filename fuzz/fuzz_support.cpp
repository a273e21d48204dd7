/*
 * Gives fuzz targets their input files, on disk or in memory, and aborts when one cannot be
 * written whole, so that no run goes on with partial data.
 */
#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/module_path.h"
#include "platform/user_message.h"

namespace quintarello::fuzz {

void muteUserMessages() {
  platform::setUserMessageSink([](const char*, void*) {}, nullptr);
}

std::string sampleDataDirectory() {
  return platform::moduleDirectory() + "/SampleData";
}

void writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fail("cannot write a data file beside the fuzz target");
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  // The file is closed even after a short write, and buffered bytes that fail to flush in fclose
  // count as a failure too.
  if (std::fclose(file) != 0 || !written) fail("cannot write a data file beside the fuzz target");
}

void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

MemoryFile::MemoryFile(const char* name) : descriptor_(memfd_create(name, 0)) {
  if (descriptor_ < 0) fail("memfd_create");
  // This path leads to the file only while the descriptor stays open.
  path_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

void MemoryFile::write(const std::uint8_t* data, std::size_t size) const {
  // Drops the tail of a longer earlier input: 40 bytes written after 100 leave 40.
  if (ftruncate(descriptor_, 0) != 0) fail("memfd truncate");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(descriptor_, data + done, size - done, static_cast<off_t>(done));
    // A short write goes on from `done`; 0 counts as failure, or the loop might never end.
    if (n <= 0) fail("memfd write");
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace quintarello::fuzz
