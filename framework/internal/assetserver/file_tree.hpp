#pragma once

// Read-only trees of files for the asset host, named the way URL paths name them: slash-separated,
// relative to the tree's root ("." is the root itself), without "." or ".." elements, empty
// elements, a leading or trailing slash or a NUL byte. A name of any other form is refused with
// ErrInvalid before anything is read, so no name can reach outside its tree.
//
//   std::shared_ptr<FileTree> pages = NewMemoryTree({{"index.html", "<p>hi</p>"}});
//   Result<FileBytes> page = pages->ReadFile("index.html");

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::assetserver {

struct FileInfo {
  std::string name;  // the last element of the path ("." for the root)
  bool dir = false;
  std::uint64_t size = 0;
  // None for a file built into the program, which has no time of its own.
  std::optional<std::chrono::system_clock::time_point> modified;
};

// A file's bytes, shared with the tree that holds them (a built-in file is never copied).
using FileBytes = std::shared_ptr<const std::string>;

class FileTree {
 public:
  virtual ~FileTree() = default;
  [[nodiscard]] virtual Result<FileInfo> Stat(std::string_view name) const = 0;
  [[nodiscard]] virtual Result<FileBytes> ReadFile(std::string_view name) const = 0;
  // The entries of a directory in name order.
  [[nodiscard]] virtual Result<std::vector<FileInfo>> ReadDir(std::string_view name) const = 0;
  // Whether the files are built into the program (for the wording of set-up errors).
  [[nodiscard]] virtual bool BuiltIn() const { return false; }
};

// What a missing file and a refused name are; matched with errs::Is.
[[nodiscard]] const Error& ErrNotExist();
[[nodiscard]] const Error& ErrInvalid();
// "<op> <name>: <cause>".
[[nodiscard]] Error pathError(std::string_view op, std::string_view name, Error cause);

[[nodiscard]] bool ValidPath(std::string_view name);
// "a/b" of "a" and "b"; the root "." disappears.
[[nodiscard]] std::string JoinPath(std::string_view dir, std::string_view name);
// Everything before the last element ("." when there is none).
[[nodiscard]] std::string DirOf(std::string_view path);

// Files held in memory under their paths, as the program's build embeds them; their directories
// are those their paths name.
[[nodiscard]] std::shared_ptr<FileTree> NewMemoryTree(std::map<std::string, std::string> files);

// The tree below `dir` of `tree`, which must be a directory.
[[nodiscard]] Result<std::shared_ptr<FileTree>> SubTree(std::shared_ptr<const FileTree> tree,
                                                        std::string_view dir);

// Visits every entry below the root in walk order (each directory's entries in name order, a
// directory before what it holds), with its path; the root itself is not visited.
[[nodiscard]] Result<> WalkTree(
    const FileTree& tree, const std::function<void(const std::string&, const FileInfo&)>& visit);

}  // namespace fenro::internal::assetserver
