#pragma once

// The text of a script that the build compiled in gzip-compressed, as a byte array beside its
// unpacked length (fenro_bundle_script's COMPRESSED, cmake/script_header.cmake):
//
//   const std::string text = packedscript::Inflate(kBundle, kBundleSize);

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fenro::internal::packedscript {

// The gzip bytes as their text of `size` bytes. The build made both, so a stream that does not end
// there, or whose checksum fails, is a broken build: a panic.
[[nodiscard]] std::string Inflate(std::span<const std::uint8_t> packed, std::size_t size);

}  // namespace fenro::internal::packedscript
