#pragma once

// The application's pages served from a read-only file tree: paths are read below the directory
// that holds "index.html", a directory (asked for with a trailing slash) answers with its
// "index.html" and a path without an extension with its ".html" file. Byte ranges are served.
// Missing files answer 404 without a body; every other failure 500 with the error's text.
//
//   options.Assets.Handler = newAssetFileServerFS(NewMemoryTree(builtInPages()));

#include <memory>
#include <string>
#include <string_view>

#include "framework/internal/assetserver/file_tree.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::assetserver {

// Never fails: a tree without "index.html" gives a handler that answers every request 500 with
// the reason.
[[nodiscard]] httpmodel::Handler newAssetFileServerFS(std::shared_ptr<const FileTree> tree);

// The directory that holds `name`: the root when the name is there, else the directory of the
// shortest path that ends with the name (the first of equal ones in walk order).
[[nodiscard]] Result<std::string> findPathToFile(const FileTree& tree, std::string_view name);

// The deepest directory reached from the root through directories that each hold nothing but
// the next one: where a build most likely put its assets.
[[nodiscard]] Result<std::string> findEmbedRootPath(const FileTree& tree);

}  // namespace fenro::internal::assetserver
