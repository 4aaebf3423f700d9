/*
 * Implements a tree over an in-memory map, a view of a directory inside another tree, and the path
 * helpers both rely on. Each tree method checks its name with ValidPath before looking anything
 * up, and failures come back as errors that carry the operation and the name. SubTree puts a view
 * over an existing tree, joining names onto its directory, and WalkTree needs nothing but ReadDir,
 * so it works on either kind.
 */
#include "framework/internal/assetserver/file_tree.hpp"

#include <utility>

#include "framework/internal/slashpath/slashpath.hpp"

namespace fenro::internal::assetserver {

namespace {

// Keeps a flat, sorted map from full path to bytes. Directories are not stored: one exists when
// some key starts with its name and a slash, so an empty directory cannot be represented, apart
// from the root.
class memoryTree final : public FileTree {
 public:
  explicit memoryTree(std::map<std::string, std::string> files) {
    for (auto& [name, bytes] : files) {
      // The bytes are moved into a shared string that ReadFile hands out as it is, so a caller's
      // copy of the pointer stays valid after the tree is gone.
      files_.emplace(name, std::make_shared<const std::string>(std::move(bytes)));
    }
  }

  Result<FileInfo> Stat(std::string_view name) const override {
    if (!ValidPath(name)) return std::unexpected(pathError("stat", name, ErrInvalid()));
    if (auto file = files_.find(std::string(name)); file != files_.end()) {
      return FileInfo{.name = lastElement(name), .size = file->second->size()};
    }
    if (isDir(name)) return FileInfo{.name = lastElement(name), .dir = true};
    return std::unexpected(pathError("stat", name, ErrNotExist()));
  }

  Result<FileBytes> ReadFile(std::string_view name) const override {
    if (!ValidPath(name)) return std::unexpected(pathError("open", name, ErrInvalid()));
    if (auto file = files_.find(std::string(name)); file != files_.end()) return file->second;
    if (isDir(name)) return std::unexpected(pathError("read", name, Error("is a directory")));
    return std::unexpected(pathError("open", name, ErrNotExist()));
  }

  Result<std::vector<FileInfo>> ReadDir(std::string_view name) const override {
    if (!ValidPath(name)) return std::unexpected(pathError("open", name, ErrInvalid()));
    if (files_.contains(std::string(name))) {
      return std::unexpected(pathError("readdir", name, Error("not a directory")));
    }
    if (!isDir(name)) return std::unexpected(pathError("open", name, ErrNotExist()));
    const std::string prefix = name == "." ? std::string() : std::string(name) + "/";
    // Collected in a map for two reasons: several files below one directory must give a single
    // entry, and key order is not name order. The key "a.txt" sorts before "a/b.txt", yet the
    // entry "a" belongs before "a.txt".
    std::map<std::string, FileInfo> children;
    // Keys with a common prefix are adjacent in the sorted map, so the scan starts at the first
    // and stops at the first key without it. For the root the prefix is empty and the scan covers
    // the whole map.
    for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix);
         ++it) {
      const std::string_view rest = std::string_view(it->first).substr(prefix.size());
      const std::size_t slash = rest.find('/');
      std::string child(rest.substr(0, slash));
      if (slash == std::string_view::npos) {
        children[child] = FileInfo{.name = child, .size = it->second->size()};
      } else {
        children[child] = FileInfo{.name = child, .dir = true};
      }
    }
    std::vector<FileInfo> entries;
    entries.reserve(children.size());
    for (auto& [_, info] : children) entries.push_back(std::move(info));
    return entries;
  }

  bool BuiltIn() const override { return true; }

 private:
  static std::string lastElement(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
  }
  // Searches for the name with its slash, so that "a.txt" does not make "a" a directory while
  // "a/b.txt" does. The root counts as one even in an empty tree.
  bool isDir(std::string_view name) const {
    if (name == ".") return true;
    const std::string prefix = std::string(name) + "/";
    auto it = files_.lower_bound(prefix);
    return it != files_.end() && it->first.starts_with(prefix);
  }

  std::map<std::string, FileBytes> files_;
};

// Names are checked before they are joined: "../other" under "site" would otherwise become
// "site/../other" and be left to the tree beneath to refuse.
class subTree final : public FileTree {
 public:
  subTree(std::shared_ptr<const FileTree> tree, std::string dir)
      : tree_(std::move(tree)), dir_(std::move(dir)) {}

  Result<FileInfo> Stat(std::string_view name) const override {
    if (!ValidPath(name)) return std::unexpected(pathError("stat", name, ErrInvalid()));
    Result<FileInfo> info = tree_->Stat(JoinPath(dir_, name));
    // The tree beneath names the directory by its own last element, such as "site", but here it is
    // the root.
    if (info && name == ".") info->name = ".";
    return info;
  }
  Result<FileBytes> ReadFile(std::string_view name) const override {
    if (!ValidPath(name)) return std::unexpected(pathError("open", name, ErrInvalid()));
    return tree_->ReadFile(JoinPath(dir_, name));
  }
  Result<std::vector<FileInfo>> ReadDir(std::string_view name) const override {
    if (!ValidPath(name)) return std::unexpected(pathError("open", name, ErrInvalid()));
    return tree_->ReadDir(JoinPath(dir_, name));
  }
  bool BuiltIn() const override { return tree_->BuiltIn(); }

 private:
  std::shared_ptr<const FileTree> tree_;
  std::string dir_;
};

// Depth first, each directory visited before its entries are read. The first ReadDir that fails
// ends the whole walk with its error, after the visits already made.
Result<> walk(const FileTree& tree, const std::string& dir,
              const std::function<void(const std::string&, const FileInfo&)>& visit) {
  Result<std::vector<FileInfo>> entries = tree.ReadDir(dir);
  if (!entries) return std::unexpected(entries.error());
  for (const FileInfo& entry : *entries) {
    const std::string path = JoinPath(dir, entry.name);
    visit(path, entry);
    if (entry.dir) {
      if (Result<> walked = walk(tree, path, visit); !walked) return walked;
    }
  }
  return {};
}

}  // namespace

// Built on first call, so it can be used during the start-up of other static objects, and the same
// object is returned afterwards.
const Error& ErrNotExist() {
  static const Error err("file does not exist");
  return err;
}

const Error& ErrInvalid() {
  static const Error err("invalid argument");
  return err;
}

Error pathError(std::string_view op, std::string_view name, Error cause) {
  return errs::Wrapf(std::move(cause), "{} {}", op, name);
}

bool ValidPath(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (name == ".") return true;
  for (;;) {
    // Takes one element per round. For "a/" the second round sees an empty rest and refuses it,
    // which also covers "", "/a" and "a//b"; "..." passes, since only the exact "." and ".." are
    // refused.
    const std::size_t slash = name.find('/');
    const std::string_view element = name.substr(0, slash);
    if (element.empty() || element == "." || element == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

// Joins without checking or cleaning, so callers pass names that ValidPath has accepted.
std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir == "." || dir.empty()) return std::string(name);
  if (name == ".") return std::string(dir);
  return std::string(dir) + "/" + std::string(name);
}

std::string DirOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slashpath::Clean(path.substr(0, slash));
}

std::shared_ptr<FileTree> NewMemoryTree(std::map<std::string, std::string> files) {
  return std::make_shared<memoryTree>(std::move(files));
}

// The directory is checked only here, when the view is made; subTree takes its dir as given.
Result<std::shared_ptr<FileTree>> SubTree(std::shared_ptr<const FileTree> tree,
                                          std::string_view dir) {
  if (!ValidPath(dir)) return std::unexpected(pathError("sub", dir, ErrInvalid()));
  Result<FileInfo> info = tree->Stat(dir);
  if (!info) return std::unexpected(info.error());
  if (!info->dir) return std::unexpected(pathError("sub", dir, Error("not a directory")));
  return std::make_shared<subTree>(std::move(tree), std::string(dir));
}

Result<> WalkTree(const FileTree& tree,
                  const std::function<void(const std::string&, const FileInfo&)>& visit) {
  return walk(tree, ".", visit);
}

}  // namespace fenro::internal::assetserver
