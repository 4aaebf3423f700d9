#pragma once

// Symbolic links inside an unpacked archive. A link is checked when it is met and made only after
// every other entry is written, so no file of the archive is ever written through one; its text
// must stay inside the unpacking folder when resolved against the link's own folder.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

// A link held back until all other entries are written.
struct pendingLink {
  std::string text;
  std::filesystem::path path;
};

// Refuses a link text that is absolute or rooted ("updater: archive symlink has absolute target:
// TEXT"), or that leads, from the folder of `path`, out of the top-level entry of `root` that holds
// the link, the one entry that is installed ("updater: archive symlink escapes root: PATH ->
// TEXT").
[[nodiscard]] Result<void> validateSymlinkPath(std::string_view text,
                                               const std::filesystem::path& path,
                                               const std::filesystem::path& root);

// Checks the link again, and that no link already made stands on its way from the root, then
// makes its folders and the link itself, replacing what was at its path.
[[nodiscard]] Result<void> writeSymlinkPath(std::string_view text,
                                            const std::filesystem::path& path,
                                            const std::filesystem::path& root);

// Refuses a link whose text, walked lexically from its folder, passes through or ends at a link
// of the archive, since the system would follow that link where the lexical check did not look
// ("updater: archive symlink leads through another link OTHER: PATH -> TEXT"); then makes the
// links in their order.
[[nodiscard]] Result<void> writeArchiveLinks(const std::vector<pendingLink>& links,
                                             const std::filesystem::path& root);

}  // namespace fenro::updater
