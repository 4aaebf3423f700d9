#include "framework/pkg/updater/full_write.hpp"

namespace fenro::updater {

Result<void> writeFully(std::span<const std::uint8_t> bytes, const writeSomeFunc& writeSome) {
  while (!bytes.empty()) {
    Result<std::size_t> taken = writeSome(bytes);
    if (!taken) return std::unexpected(taken.error());
    if (*taken == 0) return std::unexpected(Error("write made no progress"));
    bytes = bytes.subspan(std::min(*taken, bytes.size()));
  }
  return {};
}

}  // namespace fenro::updater
