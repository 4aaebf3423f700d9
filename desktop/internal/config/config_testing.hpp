#pragma once

// A folder of its own for each test, on the real file system, and the few file helpers the
// settings tests share.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "desktop/internal/config/files.hpp"

namespace koravel::config::testing {

// A path from UTF-8 text on every system (a plain string is read in the ANSI code page on Windows).
inline std::filesystem::path utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

class scratchFolder {
 public:
  explicit scratchFolder(std::string_view name = "")
      : path_(std::filesystem::temp_directory_path() /
              utf8Path("koravel-config-" + randomSuffix() + std::string(name))) {
    std::filesystem::create_directories(path_);
  }
  scratchFolder(const scratchFolder&) = delete;
  scratchFolder& operator=(const scratchFolder&) = delete;
  ~scratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
    return path_ / utf8Path(name);
  }

 private:
  std::filesystem::path path_;
};

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The names in `folder` that a save made for itself and should have removed.
inline std::vector<std::string> leftovers(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = pathText(entry.path().filename());
    if (name.starts_with(".settings-")) names.push_back(name);
  }
  return names;
}

}  // namespace koravel::config::testing
