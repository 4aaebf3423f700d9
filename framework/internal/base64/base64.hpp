#pragma once

// Standard Base64 (RFC 4648, with padding): the single-instance hand-off's sealed texts and the
// toasts' launch arguments. Decoding is strict: one text has one decoding.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::base64 {

[[nodiscard]] std::string Encode(std::span<const std::uint8_t> bytes);
// Refuses a length that is not a multiple of four, a byte outside the alphabet, padding anywhere
// but the end, and padded groups whose unused bits are not zero.
[[nodiscard]] Result<std::vector<std::uint8_t>> Decode(std::string_view text);

}  // namespace fenro::internal::base64
