#pragma once

// Unpacking a gzip-compressed tar stream: ustar headers with their checksums, pax extended headers
// (path, linkpath, size) and GNU long names; regular files, folders and links are made, other kinds
// of entry (hard links, devices, pipes, ...) are skipped.

#include <filesystem>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/archive_limits.hpp"

namespace fenro::updater {

// Unpacks `archive` into the existing folder `destination`. Links are made after everything else.
[[nodiscard]] Result<void> extractTarGz(const std::filesystem::path& archive,
                                        const std::filesystem::path& destination,
                                        const ExtractLimits& limits = {});

}  // namespace fenro::updater
