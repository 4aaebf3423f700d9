/*
 * Decides which symbolic links of an archive may be made, and makes them. Each text is resolved by
 * name alone against the link's folder and must stay in the link's own top-level entry. Since such
 * a check is blind to other links, the whole set is first searched for texts that lead through one
 * another. Only then are the links made in order, each checked again against what is on disk.
 */
#include "framework/pkg/updater/archive_links.hpp"

#include <algorithm>
#include <unordered_map>

#include "framework/pkg/updater/archive_names.hpp"
#include "framework/pkg/updater/archive_output.hpp"
#include "framework/pkg/updater/safe_join.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;

Error linkEscapes(const fs::path& path, std::string_view text) {
  return errs::Errorf("updater: archive symlink escapes root: {} -> {}", pathText(path), text);
}

// The link's place below the root, with forward slashes; empty when it is not below it.
std::string placeBelow(const fs::path& path, const fs::path& root) {
  // Works on names alone, without touching the disk, so the path need not exist yet.
  const std::u8string relative =
      path.lexically_normal().lexically_relative(root.lexically_normal()).generic_u8string();
  std::string place(relative.begin(), relative.end());
  // The root itself counts as not below, so a link cannot take its place.
  if (place.empty() || place == "." || place == ".." || place.starts_with("../")) return {};
  return place;
}

bool hasDrivePrefix(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

}  // namespace

Result<void> validateSymlinkPath(std::string_view text, const fs::path& path,
                                 const fs::path& root) {
  // A system call would end the text at a NUL and so use a shorter one than was checked.
  if (text.find('\0') != std::string_view::npos || !isUTF8(text)) {
    return std::unexpected(linkEscapes(path, text));
  }
  // Read as Windows reads it: a backslash separates, and a drive prefix roots the text.
  if ((!text.empty() && (text.front() == '/' || text.front() == '\\')) || hasDrivePrefix(text)) {
    return std::unexpected(errs::Errorf("updater: archive symlink has absolute target: {}", text));
  }
  // Drive prefixes are already refused; a colon further on, as in "file:stream", names a stream of
  // a file on Windows.
  const std::string place = placeBelow(path, root);
  if (place.empty() || text.find(':') != std::string_view::npos) {
    return std::unexpected(linkEscapes(path, text));
  }
  const std::size_t slash = place.rfind('/');
  // For a link at app/lib/up with the text "../bin" the folder is "app/lib/", and the joined name
  // resolves to "app/bin", inside "app".
  const std::string folder = slash == std::string::npos ? "" : place.substr(0, slash + 1);
  const std::string resolved = foldedName(cleanArchiveName(folder + std::string(text)));
  // Only the top-level entry is promoted: a link beside it would point beside what is installed.
  const std::string top = foldedName(place.substr(0, place.find('/')));
  // The added slash keeps "app2/x" from passing as part of "app". Both sides are folded, so a
  // difference in case alone does not refuse a link.
  if (resolved != top && !resolved.starts_with(top + "/")) {
    return std::unexpected(linkEscapes(path, text));
  }
  return {};
}

// Needs the full list, because a text may lead through a link that comes later in the archive.
Result<void> refuseLinkChains(const std::vector<pendingLink>& links, const fs::path& root) {
  std::unordered_map<std::string, const pendingLink*> byPlace;
  for (const pendingLink& link : links) {
    byPlace.emplace(foldedName(placeBelow(link.path, root)), &link);
  }
  for (const pendingLink& link : links) {
    std::string walked = foldedName(placeBelow(link.path, root));
    // Leaves the link's folder: "app/t" becomes "app", and a link at the top starts from an empty
    // place.
    walked.erase(walked.rfind('/') == std::string::npos ? 0 : walked.rfind('/'));
    std::string text(link.text);
    std::ranges::replace(text, '\\', '/');
    std::size_t at = 0;
    // After the last element `at` is one past the size, which ends the loop; an empty text gives
    // one empty element, which is skipped.
    while (at <= text.size()) {
      const std::size_t end = std::min(text.find('/', at), text.size());
      const std::string element = foldedName(text.substr(at, end - at));
      at = end + 1;
      if (element.empty() || element == ".") continue;
      if (element == "..") {
        const std::size_t slash = walked.rfind('/');
        walked.erase(slash == std::string::npos ? 0 : slash);
        continue;
      }
      walked += walked.empty() ? element : "/" + element;
      // Looked up after every step, not just at the end. With app/s -> "." the text "s/s/../../f"
      // of app/t is refused at "app/s", although by name it would end inside. A link that names
      // itself is found as well.
      if (auto found = byPlace.find(walked); found != byPlace.end()) {
        return std::unexpected(
            errs::Errorf("updater: archive symlink leads through another link {}: {} -> {}",
                         pathText(found->second->path), pathText(link.path), link.text));
      }
    }
  }
  return {};
}

Result<void> writeSymlinkPath(std::string_view text, const fs::path& path, const fs::path& root) {
  if (auto valid = validateSymlinkPath(text, path, root); !valid) return valid;
  // A link made earlier would carry this one, and its text, somewhere else than checked.
  fs::path walked = root;
  const fs::path parent = path.parent_path().lexically_relative(root);
  for (const auto& element : parent) {
    if (element == ".") continue;
    walked /= element;
    std::error_code missing;
    // symlink_status looks at the element itself and does not follow it. A folder that does not
    // exist yet is no link and is made below.
    if (fs::is_symlink(fs::symlink_status(walked, missing))) {
      return std::unexpected(linkEscapes(path, text));
    }
  }
  if (auto made = makeFolders(root, path.parent_path(), 0755); !made) {
    return std::unexpected(errs::Wrapf(made.error(), "updater: archive symlink mkdir"));
  }
  std::error_code ignored;
  // Removes a link itself, not its target. A folder that still holds files stays, and the creation
  // below then reports the failure.
  fs::remove(path, ignored);
  std::error_code failure;
  fs::create_symlink(utf8Path(text), path, failure);
  if (failure) {
    return std::unexpected(
        errs::Wrapf(pathError("symlink", path, failure), "updater: archive symlink create"));
  }
  return {};
}

Result<void> writeArchiveLinks(const std::vector<pendingLink>& links, const fs::path& root) {
  // Has to pass for the whole list before the first link is made, so a chain leaves no links
  // behind.
  if (auto chained = refuseLinkChains(links, root); !chained) return chained;
  for (const pendingLink& link : links) {
    if (auto made = writeSymlinkPath(link.text, link.path, root); !made) return made;
  }
  return {};
}

}  // namespace fenro::updater
