#pragma once

// The file-system steps of reading and replacing the settings file, behind an interface so that
// tests can make any one of them fail. systemFiles() is the real one: POSIX calls on the host,
// Win32 calls on Windows.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/internal/config/config.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace koravel::config {

// A new file being written; closed (without reporting) when dropped before close().
class newFile {
 public:
  virtual ~newFile() = default;
  [[nodiscard]] virtual const std::filesystem::path& path() const = 0;
  [[nodiscard]] virtual fenro::Result<> write(std::string_view bytes) = 0;
  // Waits until what was written is on the disk.
  [[nodiscard]] virtual fenro::Result<> flush() = 0;
  [[nodiscard]] virtual fenro::Result<> close() = 0;
};

class fileSystem {
 public:
  virtual ~fileSystem() = default;
  // At most `limit` bytes of the file (the caller asks for one more than it accepts to see that a
  // file is too large); none when the file does not exist.
  [[nodiscard]] virtual fenro::Result<std::optional<std::string>> readFile(
      const std::filesystem::path& path, std::size_t limit) = 0;
  // The folder and its missing parents, readable only by the user where the system has modes.
  [[nodiscard]] virtual fenro::Result<> makeDirectories(const std::filesystem::path& folder) = 0;
  // A file that did not exist before, in `folder`, named `prefix` and a random suffix.
  [[nodiscard]] virtual fenro::Result<std::unique_ptr<newFile>> createTemporary(
      const std::filesystem::path& folder, std::string_view prefix) = 0;
  // Puts `from` in the place of `to` in one step, replacing what is there, and waits until the
  // change is on the disk. A failure after the step (`from` is in place, but the folder could not
  // be flushed) is a notFlushed error.
  [[nodiscard]] virtual fenro::Result<> replace(const std::filesystem::path& from,
                                                const std::filesystem::path& to) = 0;
  [[nodiscard]] virtual fenro::Result<> remove(const std::filesystem::path& path) = 0;
};

[[nodiscard]] fileSystem& systemFiles();

// A random suffix for a temporary file's name: 16 hexadecimal digits.
[[nodiscard]] std::string randomSuffix();

// What replace fails with when the file was moved and only the folder's flush failed, the cause;
// it matches ErrNotFlushed.
[[nodiscard]] fenro::Error notFlushed(fenro::Error cause);

// The path as UTF-8, for messages.
[[nodiscard]] std::string pathText(const std::filesystem::path& path);

// How many names createTemporary tries before it gives up on a folder full of leftovers.
inline constexpr int kTemporaryAttempts = 16;

// Load and Save over the given file system.
[[nodiscard]] std::pair<Config, std::optional<fenro::Error>> load(
    fileSystem& files, const std::filesystem::path& path);
[[nodiscard]] fenro::Result<> save(fileSystem& files, const std::filesystem::path& path,
                                   const Config& cfg);

}  // namespace koravel::config
