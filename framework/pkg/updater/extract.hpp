#pragma once

// The last installation step: a staged artifact that is a zip or a gzip-compressed tar archive is
// unpacked beside it, and the archive's single top-level entry (the new executable, or a folder
// holding the application) takes its place.

#include <filesystem>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/archive_limits.hpp"

namespace fenro::updater {

enum class ArchiveKind { None, Zip, TarGz };

// By the end of the name, whatever its letter case: ".zip", ".tar.gz" or ".tgz".
[[nodiscard]] ArchiveKind detectArchive(std::string_view name);

// The path of the staged update: `path` itself when it is not an archive; otherwise the archive's
// one top-level entry, moved into the folder of `path`, which loses the archive. On failure
// nothing the unpacking wrote is left behind.
[[nodiscard]] Result<std::filesystem::path> maybeExtractInto(const std::filesystem::path& path,
                                                             const ExtractLimits& limits = {});

}  // namespace fenro::updater
