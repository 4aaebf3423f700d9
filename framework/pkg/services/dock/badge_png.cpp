// The one compiled copy of the PNG encoder, private to this file.

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "framework/pkg/services/dock/badge.hpp"

namespace fenro::services::dock {

namespace {

void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Result<std::vector<std::uint8_t>> encodePNG(const badgeImage& image) {
  std::vector<std::uint8_t> out;
  if (stbi_write_png_to_func(append, &out, badgeSize, badgeSize, 4, image.pix().data(),
                             badgeSize * 4) == 0) {
    return std::unexpected(Error("failed to encode badge image as PNG"));
  }
  return out;
}

}  // namespace fenro::services::dock
