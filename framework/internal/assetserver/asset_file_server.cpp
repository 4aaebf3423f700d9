/*
 * Answers requests from a read-only tree, narrowed once to the directory where findPathToFile
 * locates "index.html". The constructor does that search and keeps either the narrowed tree or the
 * error, so a bad tree shows up as an answer to requests, not at construction. ServeHTTP turns the
 * URL path into a tree name, openFile settles which file that means, and serveFSFile reads it and
 * sends it. Errors travel back as results to ServeHTTP, the one place that picks between 404 and
 * 500.
 */
#include "framework/internal/assetserver/asset_file_server.hpp"

#include <fmt/format.h>

#include <utility>

#include "framework/internal/assetserver/serve_file.hpp"
#include "framework/internal/httpmodel/content.hpp"
#include "framework/internal/slashpath/slashpath.hpp"

namespace fenro::internal::assetserver {

namespace {

constexpr std::string_view logPrefix = "[AssetFileServerFS] ";

struct openedFile {
  std::string name;  // the name actually opened
  FileInfo info;
};

// Whether the last element of the name has an extension.
bool hasExtension(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return last.find('.') != std::string_view::npos;
}

// Tries the name as it is first, so an existing "data" is served without ".html", while a missing
// "about" becomes "about.html". The slash check comes after that step and so holds for the ".html"
// file too: "/about/" is refused.
Result<openedFile> openFile(const FileTree& tree, std::string name, bool trailingSlash) {
  Result<FileInfo> info = tree.Stat(name);
  if (!info) {
    if (hasExtension(name)) return std::unexpected(info.error());
    name += ".html";
    info = tree.Stat(name);
    if (!info) return std::unexpected(info.error());
  }
  if (info->dir) {
    if (!trailingSlash) {
      return std::unexpected(errs::Errorf(
          "a directory has been requested without a trailing slash, please add a trailing slash "
          "to your request"));
    }
    // The second Stat replaces the directory's info, so size and time describe the index file. A
    // directory without one returns not-exist, which ends as 404.
    name = JoinPath(name, "index.html");
    info = tree.Stat(name);
    if (!info) return std::unexpected(info.error());
  } else if (trailingSlash) {
    return std::unexpected(errs::Errorf(
        "a file has been requested with a trailing slash, please remove the trailing slash from "
        "your request"));
  }
  return openedFile{std::move(name), std::move(*info)};
}

class assetFileServer {
 public:
  // Sets either tree_ or err_. Errors other than not-exist are kept unchanged; the not-exist one
  // is replaced by a message, which for a built-in tree also names the likely asset directory.
  explicit assetFileServer(std::shared_ptr<const FileTree> tree) {
    Result<std::string> root = findPathToFile(*tree, "index.html");
    if (!root) {
      if (!errs::Is(root.error(), ErrNotExist())) {
        err_ = root.error();
        return;
      }
      std::string message = "no `index.html` could be found in your Assets fs.FS";
      if (tree->BuiltIn()) {
        Result<std::string> embedded = findEmbedRootPath(*tree);
        if (!embedded) {
          err_ = embedded.error();
          return;
        }
        message += fmt::format(
            ", please make sure the embedded directory '{}' is correct and contains your assets",
            *embedded);
      }
      err_ = Error(std::move(message));
      return;
    }
    Result<std::shared_ptr<FileTree>> sub = SubTree(std::move(tree), slashpath::Clean(*root));
    if (!sub) {
      err_ = sub.error();
      return;
    }
    tree_ = std::move(*sub);
  }

  void ServeHTTP(httpmodel::ResponseWriter& w, const httpmodel::Request& r) const {
    const std::string path = r.Path();
    // Must come before tree_ is used: it is null whenever err_ is set.
    if (err_) return fail(w, r, path, *err_);
    std::string_view relative = path;
    if (relative.starts_with('/')) relative.remove_prefix(1);
    // The leading slash is gone by now, so Clean keeps a climbing "..": "/../other.txt" becomes
    // "../other.txt", which Stat refuses. With the slash, the ".." would be dropped silently.
    std::string name = slashpath::Clean(relative);
    r.Logger.Info(std::string(logPrefix) + "Handling request", {{"url", path}, {"file", name}});
    if (Result<> served = serveFSFile(w, r, std::move(name), path.ends_with('/')); !served) {
      if (errs::Is(served.error(), ErrNotExist())) {
        w.WriteHeader(httpmodel::StatusNotFound);
        return;
      }
      fail(w, r, path, served.error());
    }
  }

 private:
  static void fail(httpmodel::ResponseWriter& w, const httpmodel::Request& r,
                   const std::string& path, const Error& err) {
    r.Logger.Error(std::string(logPrefix) + "Unable to handle request",
                   {{"url", path}, {"err", err}});
    httpmodel::Error(w, err.Text(), httpmodel::StatusInternalServerError);
  }

  Result<> serveFSFile(httpmodel::ResponseWriter& w, const httpmodel::Request& r, std::string name,
                       bool trailingSlash) const {
    Result<openedFile> file = openFile(*tree_, std::move(name), trailingSlash);
    if (!file) return std::unexpected(file.error());
    Result<FileBytes> content = tree_->ReadFile(file->name);
    if (!content) return std::unexpected(content.error());
    // A type set earlier in the chain wins over the one derived from name and bytes.
    if (!w.Headers().Has("Content-Type")) {
      w.Headers().Set("Content-Type", GetMimetype(file->name, **content));
    }
    httpmodel::ServeContent(w, r, file->info.name, **content, file->info.modified);
    return {};
  }

  std::shared_ptr<const FileTree> tree_;
  std::optional<Error> err_;
};

}  // namespace

httpmodel::Handler newAssetFileServerFS(std::shared_ptr<const FileTree> tree) {
  // Copies of the returned handler share this one server, and the captured pointer keeps it and
  // its tree alive.
  auto server = std::make_shared<const assetFileServer>(std::move(tree));
  return [server](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
    server->ServeHTTP(w, r);
  };
}

Result<std::string> findPathToFile(const FileTree& tree, std::string_view name) {
  if (tree.Stat(name)) return std::string(".");
  std::optional<std::string> shortest;
  Result<> walked = WalkTree(tree, [&](const std::string& path, const FileInfo&) {
    // Strictly shorter, so the first of equal paths stays. "a/index.html" (12 characters) beats
    // "b/deep/index.html" (17).
    if (path.ends_with(name) && (!shortest || path.size() < shortest->size())) shortest = path;
  });
  if (!walked) return std::unexpected(walked.error());
  if (!shortest) return std::unexpected(errs::Wrapf(ErrNotExist(), "{}", name));
  return DirOf(*shortest);
}

Result<std::string> findEmbedRootPath(const FileTree& tree) {
  std::string dir = ".";
  for (;;) {
    Result<std::vector<FileInfo>> entries = tree.ReadDir(dir);
    if (!entries) return std::unexpected(entries.error());
    // Stops at an empty directory, at several entries or at a lone file. With two files in
    // "frontend/dist", the loop goes from "." to "frontend" to "frontend/dist" and returns that; a
    // lone "lonely.js" returns ".".
    if (entries->size() != 1 || !entries->front().dir) return dir;
    dir = JoinPath(dir, entries->front().name);
  }
}

}  // namespace fenro::internal::assetserver
