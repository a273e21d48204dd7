#pragma once
// Switches LC_NUMERIC to a locale whose decimal point is a comma while the object lives, as
// a host may have done before it loads the instrument; restores the previous one after.

#include <clocale>
#include <string>

namespace quintarello::test {

class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = previous ? previous : "C";
    for (const char* name :
         {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de-DE", "German_Germany"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr && *std::localeconv()->decimal_point == ',') {
        switched_ = true;
        return;
      }
    }
  }
  ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  /// False when no such locale is installed.
  bool switched() const { return switched_; }

 private:
  std::string saved_;
  bool switched_ = false;
};

}  // namespace quintarello::test
