// Real paths on POSIX systems: every symbolic link resolved by the system.

#include <algorithm>
#include <system_error>

#include "framework/internal/assetserver/dir_tree.hpp"

namespace fenro::internal::assetserver::detail {

namespace fs = std::filesystem;

Result<fs::path> realPath(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    return std::unexpected(ErrNotExist());
  }
  if (ec) return std::unexpected(Error(ec.message()));
  return real;
}

// Compares whole path elements, not text: /srv/root contains /srv/root/a and itself, but not
// /srv/root2.
bool within(const fs::path& root, const fs::path& path) {
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

bool isLink(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the entry itself, where status would report on the link's target. An
  // entry that cannot be examined counts as no link.
  return fs::is_symlink(fs::symlink_status(path, ec));
}

}  // namespace fenro::internal::assetserver::detail
