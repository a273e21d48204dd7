#pragma once
// Paths and texts cross into the system as UTF-16, through the wide-character calls, so that
// a folder whose name is not in the active code page (C:\Users\Zoë\...) is found and opened;
// inside the instrument they stay UTF-8.

#include <string>

namespace quintarello::platform {

/// `text` as UTF-16: its valid UTF-8, and each run of bytes that is not valid UTF-8 (a name
/// that an older tool wrote in the active code page) in the active code page, so that such a
/// name opens as it did through the narrow calls, also below a folder named in UTF-8.
std::wstring toWide(const std::string& text);

/// The UTF-16 text `text` of `length` units as UTF-8; empty when it cannot be converted.
std::string toUtf8(const wchar_t* text, std::size_t length);

}  // namespace quintarello::platform
