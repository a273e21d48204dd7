#include "fuzz/fuzz_support.h"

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
  if (std::fclose(file) != 0 || !written) fail("cannot write a data file beside the fuzz target");
}

void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace quintarello::fuzz
