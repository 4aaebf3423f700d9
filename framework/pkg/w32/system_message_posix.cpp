#include <fmt/format.h>

#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {

// The host has no table of Windows messages.
std::string systemMessage(std::uint32_t code) {
  return fmt::format("winapi error #{}", code);
}

}  // namespace fenro::w32
