/*
 * Moves a file onto another path through the standard library, reporting failure in `error`
 * without throwing.
 */
#include <filesystem>

#include "tools/render/replace_file.h"

namespace quintarello::render {

void replaceFile(const std::string& from, const std::string& to, std::error_code& error) {
  std::filesystem::rename(from, to, error);
}

}  // namespace quintarello::render
