/*
 * Xors each byte in before multiplying, wrapping at 32 bits; empty text gives the starting value.
 */
#include "framework/internal/hash/hash.hpp"

namespace fenro::internal::hash {

std::uint32_t Fnv(std::string_view text) {
  std::uint32_t h = 0x811C9DC5u;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

}  // namespace fenro::internal::hash
