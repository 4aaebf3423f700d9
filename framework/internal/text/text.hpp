#pragma once

// ASCII text helpers for names that the framework matches (accelerators, region kinds, dialog
// buttons). Case folding touches the ASCII letters only: every other byte, UTF-8 included, stays as
// it is, so positions and lengths never change.

#include <string>
#include <string_view>

namespace fenro::internal::text {

[[nodiscard]] constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string asciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// Without the ASCII white space at either end.
[[nodiscard]] inline std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace fenro::internal::text
