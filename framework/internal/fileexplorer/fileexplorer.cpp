/*
 * Opens the system file manager at a path, either showing a folder or selecting a file. The path
 * is first tried as written, and only if nothing exists there are its environment variables
 * expanded. The absolute result is checked, turned into an explorer.exe command line and handed to
 * the replaceable runner. Resolving the path and running the command share one time limit.
 */
#include "framework/internal/fileexplorer/fileexplorer.hpp"

#include <algorithm>
#include <string>
#include <system_error>

namespace fenro::internal::fileexplorer {
namespace {

bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

Error fromErrorCode(const std::error_code& code) {
  return Error(code.message());
}

// "$" is an ordinary character in file names (C:\$Recycle.Bin, \\server\share$): a path that
// names an existing item as written is that item, and expanding it would open another place.
Result<std::filesystem::path> existingAsWritten(std::string_view path) {
  auto absolute = absoluteClean(path);
  if (!absolute) return absolute;
  std::error_code code;
  if (!std::filesystem::exists(*absolute, code)) return std::unexpected(Error("no such item"));
  return absolute;
}

}  // namespace

// Returns a reference to the one shared runner, so assigning to it replaces the command runner for
// later calls.
commandRunner& runner() {
  static commandRunner current = runFileManager;
  return current;
}

// Replaces $NAME and ${NAME} by what the callback returns. With b giving X, "a$b.txt" becomes
// "aX.txt", because the dot ends the name. Values are appended without being scanned again, so a
// "$" inside one stays.
std::string expandEnvironment(std::string_view text,
                              const std::function<std::string(const std::string&)>& value) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A "$" at the very end has no name after it and is kept.
    if (text[i] != '$' || i + 1 == text.size()) {
      out += text[i++];
      continue;
    }
    if (text[i + 1] == '{') {
      const std::size_t close = text.find('}', i + 2);
      // For "${}" or a brace never closed, only the "$" is copied here; the following rounds copy
      // the rest as ordinary text.
      if (close == std::string_view::npos || close == i + 2) {
        out += text[i++];
        continue;
      }
      out += value(std::string(text.substr(i + 2, close - i - 2)));
      i = close + 1;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && isNameChar(text[end])) ++end;
    // No name character follows, as in "$-", so the "$" is literal.
    if (end == i + 1) {
      out += text[i++];
      continue;
    }
    out += value(std::string(text.substr(i + 1, end - i - 1)));
    i = end;
  }
  return out;
}

Result<std::filesystem::path> absoluteClean(std::string_view path) {
  const std::u8string text(path.begin(), path.end());
  std::error_code code;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(text), code);
  if (code) return std::unexpected(fromErrorCode(code));
  absolute = absolute.lexically_normal();
  // "dir/" keeps an empty last element; the file manager gets the folder's own name.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

Result<std::string> fileManagerCommandLine(const std::filesystem::path& path, bool select) {
  const std::string text = utf8(path);
  // The explicit length of 2 makes the NUL part of the searched set. A double quote would end the
  // quoted argument early, and a NUL would end the command line.
  if (text.find_first_of(std::string_view("\"\0", 2)) != std::string::npos) {
    return std::unexpected(
        errs::Errorf("refusing a path with a double quote or NUL character: {}", text));
  }
  // Selecting C:\a b.txt gives explorer.exe /select,"C:\a b.txt"; the quotes keep the space inside
  // one argument.
  return fmt::format("explorer.exe {}\"{}\"", select ? "/select," : "", text);
}

Result<> OpenFileManager(const std::string& path, bool selectFile) {
  // Taken before any file access, so time spent on a slow path counts against the limit.
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;

  auto absolute = existingAsWritten(path);
  // The error of the first attempt is dropped; only a failure to resolve the expanded path is
  // reported.
  if (!absolute) absolute = absoluteClean(expandEnvironment(path, environmentValue));
  if (!absolute) {
    return std::unexpected(
        errs::Wrapf(std::move(absolute.error()), "failed to resolve the absolute path"));
  }

  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(*absolute, code);
  if (code) {
    return std::unexpected(errs::Wrapf(fromErrorCode(code), "failed to access the specified path"));
  }

  // A folder is opened itself, even when selection was asked for.
  const bool select = selectFile && status.type() != std::filesystem::file_type::directory;
  auto line = fileManagerCommandLine(*absolute, select);
  if (!line) return std::unexpected(std::move(line.error()));

  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // The time left may already be negative, so it is raised to zero.
  runner()(*line, std::max(left, std::chrono::milliseconds(0)));
  return {};
}

}  // namespace fenro::internal::fileexplorer
