#pragma once

// A folder on disk as a read-only file tree. Beyond the names every tree refuses, on Windows it
// refuses names with a backslash or a colon (a second separator, a drive, a data stream) and
// device names ("CON", "nul.txt", "COM1" ...), which open no file of the folder. A link that
// leads outside the folder is refused too; one that stays inside is followed.

#include <filesystem>
#include <memory>
#include <string_view>

#include "framework/internal/assetserver/file_tree.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::assetserver {

[[nodiscard]] Result<std::shared_ptr<FileTree>> NewDirTree(const std::filesystem::path& root);

// Whether Windows would read the slash-separated name as something other than a file of the
// folder.
[[nodiscard]] bool refusedOnWindows(std::string_view name);

namespace detail {

// The platform's half: the real path of `path`, with every link followed; ErrNotExist when there
// is no such file.
[[nodiscard]] Result<std::filesystem::path> realPath(const std::filesystem::path& path);
// Whether the real path `path` lies within (or is) the real path `root`.
[[nodiscard]] bool within(const std::filesystem::path& root, const std::filesystem::path& path);
// Whether the entry is a link (a symbolic link, a junction), without following it.
[[nodiscard]] bool isLink(const std::filesystem::path& path);

}  // namespace detail
}  // namespace fenro::internal::assetserver
