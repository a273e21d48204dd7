#pragma once
// A fresh directory under the system's temp directory, removed with everything in it when
// the object goes.

#include <filesystem>
#include <string>

namespace quintarello::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// `relative` below the directory, as a string.
  std::string file(const std::string& relative) const { return (path_ / relative).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace quintarello::test
