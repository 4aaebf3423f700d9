#pragma once

// Text at the Win32 boundary: the system takes NUL-terminated UTF-16, the framework speaks UTF-8.
// Invalid UTF-8 and unpaired surrogates become U+FFFD; only a strict conversion fails, on a NUL
// or, when asked to, on text that is not UTF-8.

#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

// The text without its NUL characters: the system would end the text at the first one.
[[nodiscard]] std::string stripNulls(std::string_view text);

// The UTF-16 units of the text after stripNulls; the string's own terminator is the one NUL.
[[nodiscard]] std::u16string StringToUTF16(std::string_view text);

// What a strict conversion does with bytes that are not UTF-8.
enum class InvalidUtf8 {
  Replace,  // each becomes U+FFFD, as everywhere else at the boundary
  Refuse,   // the text is refused with ErrNotUtf8 (overlong forms, surrogates and values past
            // U+10FFFF included), for texts that must not change on their way
};

// The UTF-16 form of a text that must reach the system whole: a text holding a NUL character is
// refused with the invalid-argument error instead of being cut short.
[[nodiscard]] Result<std::u16string> StrictStringToUTF16(
    std::string_view text, InvalidUtf8 invalid = InvalidUtf8::Replace);

// Reads UTF-16 units up to the first NUL; a null address gives an empty text.
[[nodiscard]] std::string UTF16PtrToString(const char16_t* units);

#ifdef _WIN32
// The same for the system's wchar_t, which is a UTF-16 unit on Windows.
[[nodiscard]] std::wstring MustStringToUTF16(std::string_view text);
[[nodiscard]] Result<std::wstring> StrictStringToWide(std::string_view text,
                                                      InvalidUtf8 invalid = InvalidUtf8::Replace);
[[nodiscard]] std::string UTF16PtrToString(const wchar_t* units);
[[nodiscard]] std::string WideToUtf8(std::wstring_view text);
#endif

}  // namespace fenro::w32
