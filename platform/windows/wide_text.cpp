#include "platform/windows/wide_text.h"

#include <windows.h>

#include <climits>

namespace quintarello::platform {

namespace {

// The length of the valid UTF-8 sequence at `text[i]` (no overlong form, no surrogate, nothing
// past U+10FFFF), or 0 when the bytes there are no such sequence.
std::size_t utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

void append(std::wstring& out, UINT codePage, const char* bytes, std::size_t count) {
  if (count == 0 || count > static_cast<std::size_t>(INT_MAX)) return;
  const int units = ::MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(count), nullptr, 0);
  if (units <= 0) return;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(units));
  ::MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(count), out.data() + at, units);
}

}  // namespace

// Valid UTF-8 (the module's own folder, names written as UTF-8) converts as UTF-8, and each
// run of bytes that is not, in the active code page: one path may join the module's folder
// to a name that an older tool wrote in the code page.
std::wstring toWide(const std::string& text) {
  std::wstring wide;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && utf8Length(text, end) != 0) end += utf8Length(text, end);
    append(wide, CP_UTF8, text.data() + i, end - i);
    i = end;
    while (end < text.size() && utf8Length(text, end) == 0) ++end;
    append(wide, CP_ACP, text.data() + i, end - i);
    i = end;
  }
  return wide;
}

std::string toUtf8(const wchar_t* text, std::size_t length) {
  if (length == 0 || length > static_cast<std::size_t>(INT_MAX)) return {};
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), bytes, nullptr,
                        nullptr);
  return narrow;
}

}  // namespace quintarello::platform
