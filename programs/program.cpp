/*
 * Gives each program a name that is always terminated, through one bounded copy shared by both
 * forms of copyName.
 */
#include "programs/program.h"

namespace quintarello {

namespace {

void copyBounded(char* destination, const char* source, std::size_t available) {
  std::size_t length = 0;
  // The length tests come first, since a string_view need not end in a zero and must not be read
  // past its size.
  while (length < available && length < static_cast<std::size_t>(kProgramNameLength) &&
         source[length] != '\0') {
    ++length;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(kProgramNameSize); ++i) {
    destination[i] = i < length ? source[i] : '\0';
  }
}

}  // namespace

void copyName(char* destination, const char* source) {
  if (destination == nullptr) return;
  if (source == nullptr) source = "";
  copyBounded(destination, source, static_cast<std::size_t>(kProgramNameLength));
}

void copyName(char* destination, std::string_view source) {
  if (destination == nullptr) return;
  copyBounded(destination, source.data(), source.size());
}

// The name array has no initializer of its own.
Program::Program() {
  copyName(name, kInitialProgramName);
}

}  // namespace quintarello
