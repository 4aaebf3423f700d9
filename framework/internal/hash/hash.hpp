#pragma once

// A fast 32-bit string hash; the page bridge numbers bound service methods with it, so its values
// must stay stable across builds and platforms.

#include <cstdint>
#include <string_view>

namespace fenro::internal::hash {

// 32-bit FNV-1a over the bytes of `text`.
[[nodiscard]] std::uint32_t Fnv(std::string_view text);

}  // namespace fenro::internal::hash
