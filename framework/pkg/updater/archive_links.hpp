#pragma once

// Symbolic links inside an unpacked archive. A link is checked when it is met and made only after
// every other entry is written, so no file of the archive is ever written through one; its text
// must stay inside the unpacking folder when resolved against the link's own folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

// A link held back until all other entries are written.
struct pendingLink {
  std::string text;
  std::filesystem::path path;
};

// Refuses a link text that is absolute or rooted ("updater: archive symlink has absolute target:
// TEXT"), or that leads out of `root` from the folder of `path` ("updater: archive symlink escapes
// root: PATH -> TEXT").
[[nodiscard]] Result<void> validateSymlinkPath(std::string_view text,
                                               const std::filesystem::path& path,
                                               const std::filesystem::path& root);

// Checks the link again, and that no link already made stands on its way from the root, then
// makes its folders and the link itself, replacing what was at its path.
[[nodiscard]] Result<void> writeSymlinkPath(std::string_view text,
                                            const std::filesystem::path& path,
                                            const std::filesystem::path& root);

}  // namespace fenro::updater
