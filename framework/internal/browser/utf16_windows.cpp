/*
 * Converts between UTF-8 and UTF-16 by calling the Windows function twice, first for the size and
 * then to fill the buffer. Invalid UTF-8 is an error on the way in.
 */
#include <windows.h>

#include "framework/internal/browser/utf16.hpp"

namespace fenro::internal::browser {

Result<std::wstring> toUtf16(const std::string& text) {
  // Windows rejects a zero length, so empty text would otherwise be reported as invalid.
  if (text.empty()) return std::wstring();
  // The explicit length keeps embedded NULs and leaves the terminator out of the count. A
  // four-byte UTF-8 character yields two units here.
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::unexpected(Error("text is not valid UTF-8"));
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

}  // namespace fenro::internal::browser
