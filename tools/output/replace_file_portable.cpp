/*
 * Replaces the destination with a plain rename, which reports failure through error.
 */
#include <filesystem>

#include "tools/output/replace_file.h"

namespace quintarello::output {

void replaceFile(const std::string& from, const std::string& to, std::error_code& error) {
  std::filesystem::rename(from, to, error);
}

}  // namespace quintarello::output
