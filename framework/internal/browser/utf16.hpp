#pragma once

// UTF-8 <-> UTF-16 for the Windows calls of this package (defined on Windows only).

#include <string>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::browser {

// Strict: text that is not UTF-8 is refused rather than altered.
[[nodiscard]] Result<std::wstring> toUtf16(const std::string& text);
[[nodiscard]] std::string toUtf8(const std::wstring& text);

}  // namespace fenro::internal::browser
