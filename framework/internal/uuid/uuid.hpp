#pragma once

// RFC 4122 identifiers: random ones for toasts and dialogs, name-based ones where the same name
// must give the same identifier on every run.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fenro::internal::uuid {

struct UUID {
  std::array<std::uint8_t, 16> bytes{};

  // Lower-case 8-4-4-4-12 hexadecimal form.
  [[nodiscard]] std::string String() const;

  friend bool operator==(const UUID&, const UUID&) = default;
};

// A version-4 identifier from the secure random source.
[[nodiscard]] UUID New();

// A version-5 identifier: SHA-1 over the namespace's bytes followed by the name's bytes.
[[nodiscard]] UUID NewSHA1(const UUID& space, std::string_view name);

}  // namespace fenro::internal::uuid
