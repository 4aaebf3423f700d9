#pragma once

// The few file operations the log files need, behind an interface so that tests can make the
// disk refuse (a folder that cannot be made, a full disk, a rename that fails).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace koravel::diagnostics {

using fenro::Error;
using fenro::Result;

// How much of a write reached the file, and why the rest did not.
struct WriteResult {
  std::size_t written = 0;
  std::optional<Error> error;
};

// An open file, written from its end. Dropping it closes it.
class File {
 public:
  virtual ~File() = default;
  virtual WriteResult Write(std::string_view bytes) = 0;
  [[nodiscard]] virtual Result<> Close() = 0;
};

struct DirEntry {
  std::string name;
  bool regular = false;  // a plain file: not a folder, link or device
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The folder and its missing parents, each made readable by the owner only; an existing folder
  // is success.
  [[nodiscard]] virtual Result<> MakeDir(const std::string& path) = 0;
  // A new file for writing only, readable by the owner only; fails when the name exists.
  [[nodiscard]] virtual Result<std::unique_ptr<File>> CreateExclusive(const std::string& path) = 0;
  // An existing file, for appending.
  [[nodiscard]] virtual Result<std::unique_ptr<File>> OpenAppend(const std::string& path) = 0;
  // Replaces `to` when it exists.
  [[nodiscard]] virtual Result<> Rename(const std::string& from, const std::string& to) = 0;
  [[nodiscard]] virtual Result<> Remove(const std::string& path) = 0;
  [[nodiscard]] virtual Result<std::vector<DirEntry>> List(const std::string& dir) = 0;
};

// The real disk.
[[nodiscard]] FileSystem& osFileSystem();

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// `dir` and `name` with one separator between them.
[[nodiscard]] std::string joinPath(std::string_view dir, std::string_view name);

}  // namespace koravel::diagnostics
