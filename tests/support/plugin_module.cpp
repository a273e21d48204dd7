/*
 * Places a copy of a module in a chosen directory under a chosen name; a failure to create or copy
 * throws std::filesystem::filesystem_error.
 */
#include "support/plugin_module.h"

namespace quintarello::test {

std::filesystem::path copyModule(const std::filesystem::path& source,
                                 const std::filesystem::path& directory,
                                 const std::string& fileName) {
  std::filesystem::create_directories(directory);
  const std::filesystem::path copy = directory / fileName;
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

}  // namespace quintarello::test
