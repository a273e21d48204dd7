#include "platform/windows/wide_text.h"

#include <windows.h>

#include <climits>

namespace quintarello::platform {

namespace {

std::wstring convert(UINT codePage, DWORD flags, const std::string& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int units = ::MultiByteToWideChar(codePage, flags, text.data(),
                                          static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(),
                        units);
  return wide;
}

}  // namespace

std::wstring toWide(const std::string& text) {
  std::wstring wide = convert(CP_UTF8, MB_ERR_INVALID_CHARS, text);
  if (wide.empty() && !text.empty()) wide = convert(CP_ACP, 0, text);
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
