#pragma once

// Unpacking a zip archive through its central directory: stored and deflated entries, each checked
// against its declared size and CRC-32. Multi-disk, encrypted and zip64 archives are refused.

#include <filesystem>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/archive_limits.hpp"

namespace fenro::updater {

// Unpacks `archive` into the existing folder `destination`. Links are made after everything else.
[[nodiscard]] Result<void> extractZip(const std::filesystem::path& archive,
                                      const std::filesystem::path& destination,
                                      const ExtractLimits& limits = {});

}  // namespace fenro::updater
