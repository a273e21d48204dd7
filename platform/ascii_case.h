#pragma once
// Case folding of A to Z only, the same in every locale: file names in the data files match
// the files on disk and in the sample list ignoring case this way, and no other.

#include <cstddef>
#include <string>

namespace quintarello::platform {

inline char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Whether `a` and the zero-terminated `b` are equal once A to Z are folded to a to z.
inline bool equalIgnoringAsciiCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return i == a.size() && b[i] == '\0';
}

}  // namespace quintarello::platform
