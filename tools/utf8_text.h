#pragma once
// Text the tools write for others to parse (sets' names, JSON and HTML reports) is UTF-8:
// names read from files in other encodings are transcoded or have their stray bytes replaced.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quintarello::tools {

/// U+FFFD, the character that stands for bytes that are not text.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

/// The length of the well-formed UTF-8 sequence at text[at] (1 to 4), or 0 when the bytes
/// there are none: a stray continuation byte, an overlong form, a surrogate, a code point
/// past U+10FFFF or a sequence cut short.
inline std::size_t utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

inline bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

/// `text` with every byte that is not part of a well-formed UTF-8 sequence replaced by
/// U+FFFD; `replaced` (when given) is set when there was one.
inline std::string validUtf8(std::string_view text, bool* replaced = nullptr) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceAt(text, at);
    if (length == 0) {
      out += kReplacementCharacter;
      if (replaced != nullptr) *replaced = true;
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

/// A name in Latin-1 (ISO 8859-1) as UTF-8. Its C1 control bytes (0x80..0x9F) are no text in
/// Latin-1, and the code page that puts characters there is a guess: they become U+FFFD, and
/// `replaced` (when given) is set.
inline std::string latin1ToUtf8(std::string_view text, bool* replaced = nullptr) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else if (byte < 0xA0) {
      out += kReplacementCharacter;
      if (replaced != nullptr) *replaced = true;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

/// The longest prefix of UTF-8 `text` of at most `limit` bytes that ends between characters.
inline std::size_t utf8Prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace quintarello::tools
