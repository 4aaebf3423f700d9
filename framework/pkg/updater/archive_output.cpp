#include "framework/pkg/updater/archive_output.hpp"

#include "framework/pkg/updater/safe_join.hpp"

namespace fenro::updater {

Result<void> makeFolders(const std::filesystem::path& root, const std::filesystem::path& path,
                         unsigned mode) {
  const std::filesystem::path below = path.lexically_relative(root);
  if (below.empty() || below == ".") return {};
  if (*below.begin() == "..") {
    return std::unexpected(errs::Errorf("mkdir {}: not inside {}", pathText(path), pathText(root)));
  }
  std::filesystem::path walked = root;
  const auto last = std::prev(below.end());
  for (auto element = below.begin(); element != below.end(); ++element) {
    walked /= *element;
    if (auto made = makeFolder(walked, element == last ? mode : 0755); !made) return made;
  }
  return {};
}

Error pathError(std::string_view op, const std::filesystem::path& path,
                const std::error_code& code) {
  return errs::Errorf("{} {}: {}", op, pathText(path), code.message());
}

}  // namespace fenro::updater
