#pragma once

// Case folding of the ASCII letters only: every other byte, UTF-8 included, stays as it is, so
// positions and lengths never change.

#include <string>
#include <string_view>

namespace fenro::application {

[[nodiscard]] constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string asciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

}  // namespace fenro::application
