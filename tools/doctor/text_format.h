#pragma once
// Small text helpers for the doctor's messages. The doctor never sets a locale, so numbers
// are written with a decimal point.

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace quintarello::doctor {

/// `value` with `decimals` digits after the point; "-inf" and "nan" as printf writes them.
inline std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

/// A signed value with its sign always written: "+147.4".
inline std::string signedFixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%+.*f", decimals, value);
  return text;
}

/// `text` in double quotes, with control characters shown as \xNN.
inline std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

/// "60 to 64", or "60" for one key. Written out, since a range of negative keys read with
/// a hyphen ("-5-10") is no range at all.
inline std::string keySpan(int low, int high) {
  if (low == high) return std::to_string(low);
  return std::to_string(low) + " to " + std::to_string(high);
}

/// "keys 60 to 64", or "key 60" for one key.
inline std::string keyRange(int low, int high) {
  return (low == high ? "key " : "keys ") + keySpan(low, high);
}

/// A count with its noun in agreement: "1 warning", "2 warnings", "0 entries" (`plural`
/// where the noun does not just take an s).
inline std::string counted(long long count, const std::string& noun,
                           const std::string& plural = {}) {
  return std::to_string(count) + " " + (count == 1 ? noun : plural.empty() ? noun + "s" : plural);
}

/// "keys 60-64 play", "key 60 plays": `verb` in its plural form ("play", "are").
inline std::string keysThat(int low, int high, const std::string& verb) {
  if (low != high) return keyRange(low, high) + " " + verb;
  return keyRange(low, high) + " " + (verb == "are" ? std::string("is") : verb + "s");
}

/// Volume in decibels: "-1.9 dB", "-inf dB" for 0 and below.
inline std::string decibels(double volume) {
  if (!(volume > 0.0)) return "-inf dB";
  return fixed(20.0 * std::log10(volume), 1) + " dB";
}

}  // namespace quintarello::doctor
