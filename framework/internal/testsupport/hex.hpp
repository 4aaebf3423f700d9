#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fenro::internal::testsupport {

// The bytes a test vector writes in hexadecimal, two digits a byte.
inline std::vector<std::uint8_t> hexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The bytes of a text, as a message to hash or sign.
inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace fenro::internal::testsupport
