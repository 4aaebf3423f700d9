/*
 * Takes Windows paths apart and rebuilds them purely as text, without asking the file system.
 * volumeLength finds the drive or share prefix, which the other functions keep apart so that ".."
 * or a search for the last element cannot eat into it. joinPath and dirPath end in cleanPath, so
 * their results have its normal form.
 */
#include "framework/internal/webview2/webviewloader/path.hpp"

#include <cctype>
#include <vector>

namespace fenro::internal::webview2::webviewloader {
namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// Length of the drive or UNC prefix, 0 when there is none.
std::size_t volumeLength(std::string_view path) {
  // The cast matters because isalpha is undefined for negative char values.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    return 2;
  }
  // "\\host\share": two separators, a host, one separator, a share.
  if (path.size() >= 5 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    std::size_t i = 3;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    // A host without a share is no prefix, so "\\host" and "\\host\" give 0, while "\\host\share"
    // gives 12.
    if (i + 1 >= path.size() || isSeparator(path[i + 1])) return 0;
    ++i;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    return i;
  }
  return 0;
}

std::string volumeText(std::string_view path, std::size_t length) {
  std::string volume(path.substr(0, length));
  for (char& c : volume) {
    if (c == '/') c = '\\';
  }
  return volume;
}

}  // namespace

bool isAbsolutePath(std::string_view path) {
  const std::size_t volume = volumeLength(path);
  return volume > 0 && volume < path.size() && isSeparator(path[volume]);
}

std::string cleanPath(std::string_view path) {
  const std::size_t volume = volumeLength(path);
  std::string result = volumeText(path, volume);
  std::string_view rest = path.substr(volume);
  // "C:\a" is rooted but "C:a" is not; this decides whether a leading ".." is dropped or kept.
  const bool rooted = !rest.empty() && isSeparator(rest.front());

  std::vector<std::string_view> elements;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view element = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // Only a real name can be cancelled. In "a\..\..\b" the first ".." removes "a", the second
      // finds nothing and is kept, giving "..\b".
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
      }
      continue;
    }
    elements.push_back(element);
  }

  if (rooted) result += '\\';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) result += '\\';
    result += elements[i];
  }
  // "C:" becomes "C:.", while "C:\" keeps its separator and needs no dot.
  if (elements.empty() && !rooted) result += '.';
  return result;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (const std::string_view element : elements) {
    // Joining an empty first element would put a separator in front and turn a relative path into
    // a rooted one.
    if (element.empty()) continue;
    if (any) joined += '\\';
    joined += element;
    any = true;
  }
  // cleanPath would turn the empty text into ".".
  if (!any) return {};
  return cleanPath(joined);
}

std::string dirPath(std::string_view path) {
  const std::size_t volume = volumeLength(path);
  std::size_t end = path.size();
  while (end > volume && !isSeparator(path[end - 1])) --end;
  // The cut keeps the separator; cleaning drops it from "C:\app\" but leaves "C:\" whole.
  return cleanPath(path.substr(0, end));
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  // Separators are stripped before the prefix, so "C:\" shrinks to "C:", then to nothing, and is
  // reported as a root.
  path.remove_prefix(volumeLength(path));
  if (path.empty()) return "\\";
  std::size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  return std::string(path.substr(start));
}

}  // namespace fenro::internal::webview2::webviewloader
