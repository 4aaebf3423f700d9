/*
 * Serves a folder on disk through the FileTree interface by turning each slash-separated name into
 * a real path before a file is opened. Stat, ReadFile and ReadDir all start with resolve(), which
 * checks the name, follows its links and refuses a result outside root_. root_ itself is stored as
 * a real path, because the containment check compares real paths only. Errors carry the operation
 * and the name as the caller gave it, not the path on disk.
 */
#include "framework/internal/assetserver/dir_tree.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

namespace fenro::internal::assetserver {

namespace {

namespace fs = std::filesystem;

// In the system's own separators: a real path on Windows begins "\\?\", after which the system
// takes a slash for part of a name.
fs::path fromUtf8(std::string_view name) {
  // Going through u8string makes the path read the bytes as UTF-8; a plain char string would be
  // read in the system's code page on Windows.
  return fs::path(std::u8string(name.begin(), name.end())).make_preferred();
}

std::string utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// ASCII only and independent of the locale, so the bytes of a UTF-8 sequence pass through
// unchanged.
char lowered(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "nul.tar.gz" is cut to "nul" and "CON  .txt" to "con", and both are devices. The whole remainder
// must match, so "console.js" is not one.
bool isDeviceName(std::string_view element) {
  // The device is named by the part before any extension or stream, trailing blanks ignored.
  element = element.substr(0, element.find_first_of(".:"));
  while (element.ends_with(' ')) element.remove_suffix(1);
  std::string name;
  for (char c : element) name.push_back(lowered(c));
  static constexpr std::array<std::string_view, 6> plain{"con", "prn",    "aux",
                                                         "nul", "conin$", "conout$"};
  if (std::ranges::find(plain, name) != plain.end()) return true;
  if (!name.starts_with("com") && !name.starts_with("lpt")) return false;
  // "com10" leaves "10" and a bare "com" leaves nothing, so neither counts. The superscripts take
  // two bytes in UTF-8 and are therefore compared as strings.
  const std::string_view number = std::string_view(name).substr(3);
  // A digit, or the superscripts one to three that Windows takes for them.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

Error systemError(std::string_view op, std::string_view name, const std::error_code& ec) {
  // A path that goes through a file, such as index.html/x, names nothing either, so it is reported
  // as not existing too. Callers can test for that with errs::Is.
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    return pathError(op, name, ErrNotExist());
  }
  return pathError(op, name, Error(ec.message()));
}

class dirTree final : public FileTree {
 public:
  explicit dirTree(fs::path root) : root_(std::move(root)) {}

  Result<FileInfo> Stat(std::string_view name) const override {
    Result<fs::path> path = resolve("stat", name);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    const fs::file_status status = fs::status(*path, ec);
    if (ec) return std::unexpected(systemError("stat", name, ec));
    // Taken from the name asked for, not from the resolved path, so a link is reported under its
    // own name.
    FileInfo info{.name = name == "." ? "." : utf8Of(fromUtf8(name).filename())};
    info.dir = fs::is_directory(status);
    if (!info.dir) {
      info.size = fs::file_size(*path, ec);
      if (ec) return std::unexpected(systemError("stat", name, ec));
    }
    const fs::file_time_type written = fs::last_write_time(*path, ec);
    // A time that cannot be read leaves modified unset and does not fail the call.
    if (!ec) info.modified = std::chrono::file_clock::to_sys(written);
    return info;
  }

  Result<FileBytes> ReadFile(std::string_view name) const override {
    Result<fs::path> path = resolve("open", name);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    // Checked first because some systems let a folder be opened as a file and fail only on
    // reading. An error here counts as "no folder" and leaves the report to the open below.
    if (fs::is_directory(*path, ec)) {
      return std::unexpected(pathError("read", name, Error("is a directory")));
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::unexpected(pathError("open", name, Error("cannot be read")));
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(pathError("read", name, Error("cannot be read")));
    return std::make_shared<const std::string>(std::move(content));
  }

  Result<std::vector<FileInfo>> ReadDir(std::string_view name) const override {
    Result<fs::path> path = resolve("open", name);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    fs::directory_iterator entries(*path, ec);
    if (ec) return std::unexpected(systemError("readdir", name, ec));
    std::vector<FileInfo> out;
    for (const fs::directory_entry& entry : entries) {
      // A link is listed, not entered: where it leads is checked when it is opened.
      const bool link = detail::isLink(entry.path());
      // The test for a link comes first, so a link to a folder is listed with dir false and a walk
      // over the tree does not descend into it.
      out.push_back(FileInfo{.name = utf8Of(entry.path().filename()),
                             .dir = !link && entry.is_directory(ec)});
    }
    // The system lists entries in no fixed order; sorting makes the result repeatable.
    std::ranges::sort(out, {}, &FileInfo::name);
    return out;
  }

 private:
  // The real path of a name of the tree; nothing outside the folder is ever handed out.
  Result<fs::path> resolve(std::string_view op, std::string_view name) const {
    // The name has to be checked before the join below, since joining an absolute path would
    // replace root_ altogether.
    if (!ValidPath(name)) return std::unexpected(pathError(op, name, ErrInvalid()));
#ifdef _WIN32
    if (refusedOnWindows(name)) return std::unexpected(pathError(op, name, ErrInvalid()));
#endif
    const fs::path full = name == "." ? root_ : root_ / fromUtf8(name);
    Result<fs::path> real = detail::realPath(full);
    if (!real) return std::unexpected(pathError(op, name, real.error()));
    // Compared after links are followed, so only the place finally reached counts: a path may
    // leave the folder through one link and come back in.
    if (!detail::within(root_, *real)) {
      return std::unexpected(pathError(op, name, Error("path escapes from parent")));
    }
    return real;
  }

  fs::path root_;
};

}  // namespace

bool refusedOnWindows(std::string_view name) {
  if (name.find_first_of("\\:") != std::string_view::npos) return true;
  // Each element is tested, because a device name counts in any folder: "sub/NUL" is refused like
  // "NUL". At the last element slash is npos and substr takes all that is left.
  for (;;) {
    const std::size_t slash = name.find('/');
    if (isDeviceName(name.substr(0, slash))) return true;
    if (slash == std::string_view::npos) return false;
    name.remove_prefix(slash + 1);
  }
}

Result<std::shared_ptr<FileTree>> NewDirTree(const fs::path& root) {
  // Resolved once here; if root_ still held a link, the real paths of its own files would not
  // appear to lie within it.
  Result<fs::path> real = detail::realPath(root);
  if (!real) return std::unexpected(errs::Wrapf(real.error(), "open {}", utf8Of(root)));
  std::error_code ec;
  if (!fs::is_directory(*real, ec)) {
    return std::unexpected(errs::Errorf("open {}: not a directory", utf8Of(root)));
  }
  return std::make_shared<dirTree>(std::move(*real));
}

}  // namespace fenro::internal::assetserver
