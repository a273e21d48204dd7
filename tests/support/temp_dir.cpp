/*
 * Creates a uniquely named directory and deletes it again; the name joins a clock stamp and a
 * counter shared by all objects in the process.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace quintarello::test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  auto base = std::filesystem::temp_directory_path();
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    path_ = base / ("quintarello-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::error_code error;
    // The result is also false when the name is taken, so the next counter value is tried.
    if (std::filesystem::create_directory(path_, error)) break;
  }
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, error);
}

}  // namespace quintarello::test
