/*
 * Splits, joins and cleans paths as plain text, without asking the file system. Splitting and
 * cleaning take '/' and '\' alike as separators; cleanWindowsPath first takes off the root, then
 * walks the elements onto a stack that ".." pops, and joins what is left with '\'.
 */
#include "framework/pkg/updater/helper_paths.hpp"

#include <vector>

namespace fenro::updater {
namespace {

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

std::size_t lastSeparator(std::string_view path) {
  return path.find_last_of("/\\");
}

}  // namespace

std::string parentFolder(std::string_view path) {
  const std::size_t at = lastSeparator(path);
  if (at == std::string_view::npos) return ".";
  // The separator at the start is itself the folder: "/x" gives "/", not an empty string.
  if (at == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, at));
}

std::string baseName(std::string_view path) {
  const std::size_t at = lastSeparator(path);
  if (at == std::string_view::npos) return std::string(path);
  return std::string(path.substr(at + 1));
}

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string joined(folder);
  if (!isSeparator(joined.back())) {
    // '/' is added only when the folder has '/' and no '\'; a bare name such as "a" gets '\'.
    const bool forward =
        joined.find('\\') == std::string::npos && joined.find('/') != std::string::npos;
    joined += forward ? '/' : '\\';
  }
  joined += name;
  return joined;
}

std::string cleanWindowsPath(std::string_view path) {
  // The root that ".." never climbs above: a drive ("C:"), followed by a separator or not.
  std::string root;
  std::size_t at = 0;
  if (path.size() >= 2 && path[1] == ':') {
    root = path.substr(0, 2);
    at = 2;
  }
  const bool absolute = at < path.size() && isSeparator(path[at]);
  if (absolute) root += '\\';

  std::vector<std::string_view> kept;
  while (at < path.size()) {
    while (at < path.size() && isSeparator(path[at])) ++at;
    std::size_t end = at;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string_view element = path.substr(at, end - at);
    at = end;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      // Nothing lies above a root, so "C:\..\a" gives "C:\a"; a relative path keeps the element,
      // as "a\..\..\b" gives "..\b".
      if (absolute) continue;
    }
    kept.push_back(element);
  }
  std::string cleaned = root;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) cleaned += '\\';
    cleaned += kept[i];
  }
  if (cleaned.empty()) return ".";
  return cleaned;
}

}  // namespace fenro::updater
