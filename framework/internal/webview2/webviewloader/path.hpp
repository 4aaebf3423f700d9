#pragma once

// Windows path rules for the runtime search, kept portable so they are tested on every build:
// both '\' and '/' separate elements, and results use '\'.

#include <initializer_list>
#include <string>
#include <string_view>

namespace fenro::internal::webview2::webviewloader {

// A drive ("C:") or UNC ("\\host\share") prefix followed by a separator.
[[nodiscard]] bool isAbsolutePath(std::string_view path);

// Duplicate separators, "." and ".." elements resolved; ".." never climbs above a root. An empty
// path gives ".".
[[nodiscard]] std::string cleanPath(std::string_view path);

// The non-empty elements joined with '\' and cleaned; no elements at all give an empty path.
[[nodiscard]] std::string joinPath(std::initializer_list<std::string_view> elements);

// The folder holding the last element ("C:\a\b.exe" gives "C:\a").
[[nodiscard]] std::string dirPath(std::string_view path);

// The last element after trailing separators are dropped; "." for an empty path, "\" for a root.
[[nodiscard]] std::string baseName(std::string_view path);

}  // namespace fenro::internal::webview2::webviewloader
