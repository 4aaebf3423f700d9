#pragma once

// The error of every failed Win32 or COM call: one 32-bit code (an HRESULT or a last-error code),
// equal to any other system error with the same code.

#include <cstdint>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

class SystemError : public errs::Detail {
 public:
  explicit SystemError(std::uint32_t code);
  SystemError(std::uint32_t code, std::string text);
  [[nodiscard]] bool Matches(const errs::Detail& target) const override;
  [[nodiscard]] std::uint32_t Code() const { return code_; }

 private:
  std::uint32_t code_;
};

[[nodiscard]] Error NewSystemError(std::uint32_t code);

// A text argument that cannot reach the system whole (it holds a NUL character): E_INVALIDARG,
// reading "invalid argument".
[[nodiscard]] const Error& ErrInvalidArgument();

// A text that must not change on its way but is not UTF-8: ERROR_NO_UNICODE_TRANSLATION, reading
// "text is not valid UTF-8".
[[nodiscard]] const Error& ErrNotUtf8();

// The system error carried by `err` or one of its causes, if any.
[[nodiscard]] const SystemError* AsSystemError(const Error& err);

// The system's message for `code` (US English, else the user's language) without trailing line
// ends, or "winapi error #" and the decimal code when the system has none.
[[nodiscard]] std::string systemMessage(std::uint32_t code);

}  // namespace fenro::w32
