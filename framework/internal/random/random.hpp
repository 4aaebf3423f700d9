#pragma once

// Secure random bytes from the operating system's own generator (BCryptGenRandom on Windows,
// getrandom on Linux): no entropy gathering of our own at the first call, and nothing printed.
// Digests and ciphers stay with libgcrypt.

#include <cstdint>
#include <span>

namespace fenro::internal::random {

// Fills `out` with secure random bytes. A system that refuses is beyond recovery: it panics.
void Fill(std::span<std::uint8_t> out);

}  // namespace fenro::internal::random
