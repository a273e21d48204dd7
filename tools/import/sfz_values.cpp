/*
 * Turns opcode text into bounded numbers, giving nullopt for a leftover character, an overflow or
 * a value out of range. The key parser tries the integer parser first and falls back to a note
 * name, whose octave goes through the same integer parser.
 */
#include "tools/import/sfz_values.h"

#include <charconv>
#include <cmath>
#include <string>

namespace quintarello::import {

std::optional<std::int64_t> parseSfzInteger(std::string_view text, std::int64_t low,
                                            std::int64_t high) {
  // std::from_chars takes a minus but no plus, so one leading plus is dropped by hand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<double> parseSfzNumber(std::string_view text, double low, double high) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  // from_chars for doubles reads the same in every locale, unlike strtod.
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (error != std::errc{} || stop != end || !std::isfinite(value) || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> parseSfzKey(std::string_view text, int shift, int low, int high) {
  std::int64_t key = 0;
  if (auto number = parseSfzInteger(text, -1000, 1000)) {
    key = *number;
  } else {
    if (text.empty()) return std::nullopt;
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    // Setting bit 0x20 folds ASCII capitals to lower case.
    const char letter = static_cast<char>(text.front() | 0x20);
    if (letter < 'a' || letter > 'g') return std::nullopt;
    int semitone = kSemitone[letter - 'a'];
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '#') {
      ++semitone;
      text.remove_prefix(1);
    } else if (!text.empty() && text.front() == 'b') {
      --semitone;
      text.remove_prefix(1);
    }
    // The integer parser would accept a plus, so "c+4" has to be refused here.
    if (text.empty() || text.front() == '+') return std::nullopt;
    auto octave = parseSfzInteger(text, -1, 9);
    if (!octave) return std::nullopt;
    // Octave -1 starts at key 0: "bb4" gives (4 + 1) * 12 + 10 = 70, and "cb4" gives 60 - 1 = 59.
    key = (*octave + 1) * 12 + semitone;
  }
  key += shift;
  if (key < low || key > high) return std::nullopt;
  return static_cast<int>(key);
}

}  // namespace quintarello::import
